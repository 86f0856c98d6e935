#pragma once
// TfrmSingle: the window of every single-table maintenance program. Lays the
// record window out as a page control (head pages with the record's fields,
// the user-defined page and the browse page with the result grid gdHead);
// adds Save and Cancel, the query through the query window, the page keys,
// Enter movement with save on the last input control, the calculator keys,
// and the start-up of each run mode (add, edit, print, add or edit with the
// host's values, XML import). The program's own window puts its edits on
// tbsHead1.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/BaseCF.h"
#include "platform/variant/Variant.h"

class TColorComponents;
class TColorQBEForm;
class TColumn;
class TCustomDBGrid;
class TExtPageControl;
class TFDBGrid;
class TFont;
class TPanel;
class TPopupMenu;
class TQBEForm;
class TTabSheet;

// A link of the result grid to another program (a row of ADMMR): the
// record's field that picks the row (Selector, matched against
// SelectorValue), the source fields, the target program and its columns,
// and the separator of two values in one target column.
struct TLinkDefinition {
  std::string Selector, Source1, Source2, Program, Target1, Target2, Separator, SelectorValue;
};

class TfrmSingle : public TfrmBase {
  PMV21_CLASS(TfrmSingle, TfrmBase)

 public:
  explicit TfrmSingle(TComponent* owner);
  ~TfrmSingle() override;

  // The result code of a window that closes: 1 after run modes 7 and 8, 2
  // otherwise, kImportFailed after an XML import that stopped.
  static constexpr int32_t kImportFailed = -1;

  // ---- Components ----
  TPanel* pnlHead() const { return pnlHead_; }
  TExtPageControl* pgHead() const { return pgHead_; }
  TTabSheet* tbsHead1() const { return tbsHead1_; }
  TTabSheet* tbsUDF() const { return tbsUDF_; }
  TTabSheet* tbsBrowse() const { return tbsBrowse_; }
  TFDBGrid* gdHead() const { return gdHead_; }
  TPopupMenu* mnCondition() const { return mnCondition_; }

  // ---- State ----
  // The controls that end a head page (Enter moves to the next page), and
  // the one that ends the last head page (Enter saves); computed after the
  // rights are loaded (ComputePageEnds).
  const std::vector<TWinControl*>& PageEndControls() const { return pageEnds_; }
  TWinControl* SaveControl() const { return saveControl_; }
  // The edits that get the focus after Add and after Edit (the program sets them).
  TWinControl* AddFocusControl() const { return addFocus_; }
  void SetAddFocusControl(TWinControl* value) { addFocus_ = value; }
  TWinControl* EditFocusControl() const { return editFocus_; }
  void SetEditFocusControl(TWinControl* value) { editFocus_ = value; }
  bool CloseAfterShow() const { return closeAfterShow_; }
  bool CloseAfterSave() const { return closeAfterSave_; }
  bool InitialQueryDone() const { return initialQueryDone_; }
  bool FastInputEnabled() const { return fastInputEnabled_; }
  bool AttachmentsEnabled() const { return attachments_; }
  void SetAttachmentsEnabled(bool value) { attachments_ = value; }
  // The field naming the date of automatic key numbering ("" for today).
  const std::string& KeyDateField() const { return keyDateField_; }
  void SetKeyDateField(const std::string& value) { keyDateField_ = value; }
  // The records the last XML import saved, and the message of its failure
  // ("" when every record was saved).
  int ImportedRecords() const { return importedRecords_; }
  const std::string& ImportError() const { return importError_; }

  // ---- Virtual operations ----
  // After a page change by the user (pgHeadChange).
  virtual void PageChanged();
  // The cdsMain field of that name when the table is the main table.
  virtual TField* MainTableField(const std::string& table, const std::string& field);
  virtual void AfterQueryShown() {}
  // Close-after-save, the values as the data module's mode values, then
  // Add (the values go into the new record) or Edit (they go into the
  // edited record).
  virtual bool AddWithValues(const Variant& values);
  virtual bool EditWithValues(const Variant& values);
  // Refills mnCondition with the saved query schemes; without any, btnQuery
  // is a plain button.
  virtual void BuildConditionMenu();
  // Runs the saved scheme of a mnCondition item without showing the query
  // window.
  virtual void RunSavedCondition(TMenuItem* item);
  // The query window, made and set up for the main dataset on first use
  // (nullptr without a data module); it is also the window's query source.
  TQBEForm* QBEForm();
  // Adds a record per child of "//dataimport" and saves each; stops at the
  // first one that cannot be saved. True when every record was saved.
  virtual bool ImportRecords(const std::string& xml);
  // The next automatic key for cdsMain (QueryMaxSeq); "" with "000033"
  // shown when numbering fails.
  virtual std::string NextKeyNumber();
  // The host's calculator for a control; its result goes into the
  // control's field when the field and the control take input.
  virtual void Calculator(TWinControl* control);
  // Recomputes the page ends and the save control.
  void ComputePageEnds();

  // ---- User-defined fields (SingleCFUdf.cpp) ----
  // Binds each prepared edit edUDFnn (and combo cboUDFnn) to the cdsMain
  // field UDFnn, labels it from the server's field labels ("ADMMD") or
  // "自定义项N", and shows the bound edits on tbsUDF.
  void SetupUserFields() override;
  // Whether SetupUserFields bound any edit.
  bool UdfFieldsBound() const { return udfBound_ > 0; }
  // The definitions of a kind for the program ("SimpleSql"): filter "Y" those
  // with related fields, "N" those without, anything else all.
  virtual std::unique_ptr<TUDFFields> LoadUdfDefinitions(const std::string& program, const std::string& kind,
                                                         const std::string& filter);
  // The definitions with related fields; their fields' OnChange recomputes
  // the targets (the field's own handler runs first).
  virtual void LoadRelatedUdfs(const std::string& program, const std::string& kind);
  const TUDFFields* RelatedUdfs() const { return relatedUdfs_.get(); }
  // A related field changed: every definition depending on it gets the
  // server's value in its target ("000032" once when one does not fit).
  virtual void RelatedFieldChanged(TField* field);
  // The server's value of a definition: related fields' texts, or for an
  // entry without a field its NAME=VALUE from values. False when the server
  // could not be asked (value empty).
  virtual bool QueryUdfValue(const TUDFField* definition, const TStringList* values, Variant& value);
  // "TABLE.FIELD": the cdsMain field when TABLE is the main table.
  virtual TField* UdfRelatedField(const std::string& text);
  // The F2 hints of the user-defined edits (lookup or phrase window).
  virtual void SetUdfHints();
  // F2 on a user-defined field: the lookup the settings document links to
  // it, else the phrase window. control: an edit, or the grid of gridName.
  void UdfLookup(TDataSet* dataSet, TWinControl* control, const std::string& gridName = "");
  const TUDFFields* UdfDefaults() const override { return defaultUdfs_.get(); }
  void KeyF2(uint16_t& key, TWinControl* control) override;
  // ---- Result grid, links and colours (SingleCFGrid.cpp) ----
  // The fields of the grid that link to another program (ADMMR of this
  // program), separated by the character 3; loaded after showing.
  const std::string& LinkFields() const { return linkFields_; }
  bool IsLinkField(const std::string& fieldName) const;
  virtual void LoadLinkFields();
  // Starts the program the grid's selected field links to, with the
  // condition of the current record; false when nothing started.
  virtual bool FollowLink(TCustomDBGrid* grid, TDataSet* dataSet);
  // The target program's condition from the record's source values a and
  // b ("" when they give none); the values' quotes are doubled.
  static std::string LinkCondition(const TLinkDefinition& link, const std::string& a, const std::string& b,
                                   int sqlType);
  // The colour conditions of the program (none without colour management
  // or without a definition) and the dialog that picks the filter.
  TColorComponents* ColorComponents() const { return colorComponents_.get(); }
  TColorQBEForm* ColorQBEForm() const { return colorQbe_; }
  // Colour management as the user's setting switched it (read after initialisation).
  void SetColorManaged(bool value) { colorManaged_ = value; }
  // Reads the program's colour definition (ADMNH) into the colour components.
  virtual void LoadColorSettings();
  void LoadColorSettings(const std::string& xml);
  // pmColorCondition: one item per condition of gdHead.
  void BuildColorMenu();
  virtual void ColorMenuClick(TMenuItem* item);
  // The main query again, limited to the records of the selected colour
  // conditions (the last condition alone when none is selected).
  virtual bool ApplyColorFilter();
  void ResetColors() override;
  void TakeColors(TDataSet* colors) override;

  void gdHeadTitleButtonClick(TObject* sender, TColumn* column);
  void gdHeadCellClick(TObject* sender, TColumn* column, TShiftState shift);
  void gdHeadCalcCellColors(TObject* sender, TField* field, bool highlight, TFont* font, TColor& background);
  void gdHeadCalcTitleAttributes(TObject* sender, TField* field, TFont* font, TColor& background);
  void gdHeadCalcTitleImage(TObject* sender, TField* field, int& image);
  void gdHeadKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  // A link cell tells how to follow it; another cell of a coloured row
  // shows its colour condition's message (Browse mode only).
  void gdHeadCellHint(TObject* sender, TField* field, std::string& hint);
  // Over a link cell in Browse mode the grid tells how to follow it; with
  // Ctrl held the cursor is the hand and the link is armed. Releasing a key
  // disarms it.
  void gdHeadMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void gdHeadKeyUp(TObject* sender, uint16_t& key, TShiftState shift);
  bool LinkArmed() const { return linkArmed_; }
  void btnColorQueryClick(TObject* sender);

  // ---- Batch menu, multi-selection and attachments (SingleCFBatch.cpp) ----
  // Batch print with direct print, the print button and a report; select
  // all and none with it in Browse mode. The MultiSelected column and the
  // grid's row selection are on exactly while select all is enabled.
  virtual void UpdateBatchCommands();
  // Whether the window has a report to print (the program's print program).
  virtual bool HasReport() const { return !PrintProgram().empty(); }
  bool MultiSelectOn() const;
  void P1Click(TObject*) { UpdateBatchCommands(); }
  // Selects the fetched records (no further packets); clears the selection.
  void miBBSelectAllClick(TObject* sender);
  void miBBUnSelectAllClick(TObject* sender);
  // Prints each selected record in selection order, then clears the selection.
  void miBBPrintClick(TObject* sender);
  // The sorted key texts ("||"-joined) of this program's records with
  // attachments (ATTACH), and whether the current record is one of them.
  virtual void LoadAttachmentKeys();
  virtual bool HasAttachments();
  const std::vector<std::string>& AttachmentKeys() const { return attachmentKeys_; }
  // The current record's attachments in the attachment object, with the
  // attachments switch on, a record shown and not in Insert mode; false
  // (and "000032" when no object can open them) when nothing opened.
  virtual bool ShowAttachments();
  // Editable combo boxes bound to writable cdsMain fields become required
  // (not under the code page 936 for both system and interface).
  virtual void RequireEditableCombos();
  // Required and key colours on the bound edits; spare grid width spread
  // over the columns.
  void AfterLoadView() override;
  void AfterDeleteApplied(const std::string& keyValues) override;

  // ---- Overrides of the record window ----
  bool AddRecord() override { return AddRecord(true); }
  bool AddRecord(bool reset);
  bool EditRecord() override;
  bool DeleteRecord(bool ask) override;
  bool QueryRecords() override;
  bool SaveRecord() override;
  bool CancelRecord(bool ask) override;
  bool KeepFailedEdit() override { return false; }
  bool CheckRequiredFields(TDataSet* dataSet) override;
  void ShowMode(int kind) override;
  void UpdateCommands() override;
  void RunMainQuery(TDataSet* dataSet, const std::string& condition, const std::string& order) override;
  void AfterShow() override;
  void AfterInitialize() override;
  void LoadRights() override;
  void SetupWindow() override;

  // ---- TSingleOwner ----
  bool ColorManaged() const override { return colorManaged_; }
  bool CurrentRecordSelected() const override;
  bool ColumnSortAllowed() const override { return columnSort_; }

  // ---- Handlers ----
  void FormCreate(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) override;
  void FormKeyPress(TObject* sender, char32_t& key) override;
  void FormResize(TObject* sender) override;
  void pgHeadChanging(TObject* sender, bool& allowChange);
  void pgHeadChange(TObject*) { PageChanged(); }
  // On the MultiSelected column the row's selection toggles; elsewhere the
  // record is shown on page 0.
  void gdHeadDblClick(TObject* sender);
  void miOKClick(TObject*) { SaveRecord(); }
  void miCancelClick(TObject*) { CancelRecord(true); }
  void btnCalcClick(TObject*);

 protected:
  // Whether the mode is Edit or Insert.
  bool Editing() const { return Mode() == 1 || Mode() == 2; }
  // The last head page (before the browse page) whose tab shows.
  int LastHeadPage() const;
  void SetCloseAfterShow(bool value) { closeAfterShow_ = value; }

 private:
  void Enable(const char* name, bool value);
  // The prepared user-defined edits and combos on tbsUDF (SingleCFUdf.cpp).
  void CreateUdfControls();
  // The definitions of the program, after the rights (SingleCFUdf.cpp).
  void LoadUserFields();
  void UnhookRelatedUdfs();
  bool RunQuery(const std::string& condition, const std::string& order, int rowLimit);
  // A query that failed: its converted text, then "000001".
  void ShowQueryFailure(const std::exception& e);
  // Wires gdHead's events (SingleCFGrid.cpp).
  void SetupResultGrid();
  // Whether the window and its data module still stand: while they are
  // freed, the grid may repaint as the data module's datasets go.
  bool GridDataLive() const;
  void ShowRecordPage();
  // SingleCFBatch.cpp: the batch menu's handlers, and the column and grid
  // option that go with the multi-selection.
  void SetupBatchMenu();
  void SetMultiSelectShown(bool shown);
  void StretchGridColumns();

  TPanel* pnlHead_ = nullptr;
  TExtPageControl* pgHead_ = nullptr;
  TTabSheet* tbsHead1_ = nullptr;
  TTabSheet* tbsUDF_ = nullptr;
  TTabSheet* tbsBrowse_ = nullptr;
  TFDBGrid* gdHead_ = nullptr;
  TPopupMenu* mnCondition_ = nullptr;
  TQBEForm* qbe_ = nullptr;
  bool qbeReady_ = false;

  TTabSheet* previousPage_ = nullptr;
  std::vector<TWinControl*> pageEnds_;
  TWinControl* saveControl_ = nullptr;
  TWinControl* addFocus_ = nullptr;
  TWinControl* editFocus_ = nullptr;
  bool closeAfterShow_ = false, closeAfterSave_ = false, initialQueryDone_ = false;
  bool colorManaged_ = false, fastInputEnabled_ = true, columnSort_ = true, attachments_ = false;
  std::string keyDateField_;
  bool importing_ = false;
  int importedRecords_ = 0;
  std::string importError_;
  // User-defined fields: the definitions, the bound edits, and the
  // definitions being recomputed (a chain of definitions stops at a cycle).
  std::unique_ptr<TUDFFields> relatedUdfs_, defaultUdfs_;
  int udfBound_ = 0;
  std::set<const TUDFField*> udfBusy_;
  bool udfTold_ = false;
  std::string linkFields_;
  bool linkArmed_ = false;
  std::unique_ptr<TColorComponents> colorComponents_;
  TColorQBEForm* colorQbe_ = nullptr;
  std::vector<std::string> attachmentKeys_;
};
