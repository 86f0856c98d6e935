#pragma once
// TfrmBase: the window of every record-maintenance program. Adds to the
// program window root the main menu, the toolbar and the status bar; the
// modes Browse, Edit and Insert and the rules that enable each command (the
// user's rights, the commands the host allows, the "EX_POWER" overrides);
// rights per record by its owner and group; field rights; required fields;
// adding, editing, deleting and cancelling with their questions; the keys
// of a record window; navigation across the packets of the result; the grid
// view files; the colour dataset; the document viewer; and the requery
// entry points of the query window. Saving belongs to the single-table
// window.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/RadicalCF.h"
#include "framework/SingleCD.h"

class TClientDataSet;
class TDataSet;
class TImageList;
class TMainMenu;
class TMenuItem;
class TStatusBar;
class TToolBar;
class TToolButton;
class TdmBase;
class TKxUserIntl;
class TfrmSearchDlg;
class TkxSearchDialog;

// The condition and order the query window returns (the query window fills
// this seam).
class TQueryConditionSource {
 public:
  virtual ~TQueryConditionSource() = default;
  // The SQL condition ("" for none) and the sort text of the last query.
  virtual std::string QueryCondition() const = 0;
  virtual std::string QueryOrder() const = 0;
  // Forgets the conversion the query kept (the window's keep-conversion flag).
  virtual void ClearQueryConversion() {}
};

// The query window as the single-table window drives it (the query window
// fills this seam): shown with a row limit, it answers whether the user
// confirmed; the condition and order then come from TQueryConditionSource.
class TQueryDialog : public TQueryConditionSource {
 public:
  // The default row limit ("SYS151") before the window shows.
  virtual void SetDefaultRowLimit(const std::string& limit) = 0;
  // The row limit the user chose (0: none).
  virtual int RowLimit() const = 0;
  // Shows the window; true when the user confirmed.
  virtual bool Execute() = 0;
};

// The per-user settings document of a program as the record window uses it.
class TSettingsDocument {
 public:
  virtual ~TSettingsDocument() = default;
  // The last five characters of the "ID" of every node the path selects,
  // joined with "," ("Components/*[Required='-1']" gives the required fields).
  virtual std::string GetIdList(const std::string& path) = 0;
  // Field labels, visibility, widths and order of a grid's dataset from the
  // section named after the grid.
  virtual void ApplyGridSettings(TComponent* grid, const std::string& section) = 0;
  // Default texts of a new record.
  virtual void ApplyNewRecordDefaults(TComponent* window) = 0;
  // The text of a child of the "Component" element with that ID, and of a
  // child of a section's "Field" element ("" when any step is missing).
  virtual std::string GetComponentValue(const std::string& id, const std::string& child) = 0;
  virtual std::string GetFieldValue(const std::string& section, const std::string& id, const std::string& child) = 0;
};

// A settings document read from the server's text: the document element
// "MT_User" with "Components" and one section per grid. An empty or
// unreadable text gives an empty document. Texts pass the converter's
// ToDisplay when given one.
std::unique_ptr<TSettingsDocument> NewSettingsDocument(const std::string& xml, TCodeConverter* converter);

class TfrmBase : public TfrmRadical, public TSingleOwner {
  PMV21_CLASS(TfrmBase, TfrmRadical)

 public:
  explicit TfrmBase(TComponent* owner);
  ~TfrmBase() override;

  // ---- Components ----
  TMainMenu* MainMenu() const { return mainMenu_; }
  TToolBar* ToolBar1() const { return toolBar1_; }
  TImageList* ImageList1() const { return imageList1_; }
  TStatusBar* Status() const { return status_; }
  // The find dialog of the grid in focus, and its texts.
  TkxSearchDialog* kxSearchDialog1() const { return kxSearchDialog1_; }
  TKxUserIntl* KxUserIntl1() const { return kxUserIntl1_; }

  // ---- State ----
  // 0 Browse, 1 Edit, 2 Insert (higher: descendants' modes, no text here).
  uint8_t Mode() const { return mode_; }
  void SetMode(uint8_t value);
  // Field group lists: required fields, price and cost fields, and the two
  // groups "SYS024" switches.
  const std::string& RequiredFields() const { return requiredFields_; }
  const std::string& PriceFields() const { return priceFields_; }
  void SetPriceFields(const std::string& value) { priceFields_ = value; }
  const std::string& CostFields() const { return costFields_; }
  void SetCostFields(const std::string& value) { costFields_ = value; }
  const std::string& Sys024Fields1() const { return sys024Fields1_; }
  void SetSys024Fields1(const std::string& value) { sys024Fields1_ = value; }
  const std::string& Sys024Fields2() const { return sys024Fields2_; }
  void SetSys024Fields2(const std::string& value) { sys024Fields2_ = value; }
  bool KeepConversion() const { return keepConversion_; }
  void SetKeepConversion(bool value) { keepConversion_ = value; }
  // The field that names the record's item (document viewer, link key).
  const std::string& ItemLinkList() const { return itemLinkList_; }
  void SetItemLinkList(const std::string& value) { itemLinkList_ = value; }
  // True: item documents; false: the alternative source.
  bool ItemDocuments() const { return itemDocuments_; }
  void SetItemDocuments(bool value) { itemDocuments_ = value; }
  bool SaveFailed() const { return saveFailed_; }
  void SetSaveFailed(bool value) { saveFailed_ = value; }
  bool FocusPageOne() const { return focusPageOne_; }
  bool KeepOnAdd() const { return keepOnAdd_; }
  std::string LastMainCondition() const override { return lastMainCondition_; }
  std::string LastMainOrder() const override { return lastMainOrder_; }
  TQueryConditionSource* QueryWindow() const { return queryWindow_; }
  void SetQueryWindow(TQueryConditionSource* value) { queryWindow_ = value; }
  bool CanAdd() const { return canAdd_; }
  bool CanQuery() const { return canQuery_; }
  bool CanEdit() const { return canEdit_; }
  bool CanDelete() const { return canDelete_; }
  bool CanPrint() const { return canPrint_; }
  bool PrintPreview() const { return printPreview_; }
  void SetPrintPreview(bool value) { printPreview_ = value; }
  // The record data module (none before the window made it, or when the
  // program's module is no record module).
  TdmBase* BaseModule() const;
  // The settings document, read from the server's "GetFormat" on first use.
  TSettingsDocument* SettingsDocument();

  // ---- Virtual operations, in their order ----
  virtual bool AddRecord();
  virtual bool EditRecord();
  virtual bool DeleteRecord(bool ask);
  virtual bool QueryRecords() { return true; }
  virtual bool PrintRecord() { return true; }
  virtual bool SaveRecord() = 0;
  virtual bool CancelRecord(bool ask);
  virtual bool ExitWindow();
  virtual void ViewDocument();
  virtual void ApplyRights();
  virtual void RequeryFromQuery();
  virtual bool KeepFailedEdit() { return false; }
  virtual bool CheckRequiredFields(TDataSet* dataSet);
  virtual void ShowMode(int kind);
  virtual void RecordChanged(TDataSet* dataSet);
  virtual void SaveView();
  virtual void LoadView();
  virtual void AfterLoadView() {}
  virtual void TranslateText(const std::string& text, std::string& output) { output = text; }
  bool OpenColorData(const std::string& condition, const std::string& order) override;
  bool OpenColorForCurrent() override;
  virtual void ColorDataOpened() {}
  // After a delete the server applied: the record's attachment rows go.
  virtual void AfterDeleteApplied(const std::string& keyValues);
  // Queries a dataset; for cdsMain the condition and order are kept and the
  // colour dataset follows.
  virtual void RunMainQuery(TDataSet* dataSet, const std::string& condition, const std::string& order);

  void KeyF2(uint16_t& key, TWinControl* control) override;
  void KeyF3(uint16_t& key, TWinControl* control) override;
  void KeyF4(uint16_t& key, TWinControl* control) override;
  void KeyF11(uint16_t& key, TWinControl* control) override;
  void AfterShow() override;
  void AfterInitialize() override;
  void LoadRights() override;
  void SetupWindow() override;
  void LoadRequiredFields() override;
  void UpdateCommands() override;
  void GetHelpContext(const std::string& prefix, std::string& context) override;

  // ---- Handlers ----
  void FormCreate(TObject* sender) override;
  virtual void FormCloseQuery(TObject* sender, bool& canClose);
  void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  void miAddClick(TObject*) { AddRecord(); }
  void miQueryClick(TObject*) { QueryRecords(); }
  void miEditClick(TObject*) { EditRecord(); }
  void miDeleteClick(TObject*) { DeleteRecord(true); }
  void miFirstClick(TObject* sender);
  void miPriorClick(TObject* sender);
  void miNextClick(TObject* sender);
  void miLastClick(TObject* sender);
  void miExitClick(TObject*) { ExitWindow(); }
  void miToolBarClick(TObject* sender);
  void miManagerClick(TObject* sender);
  void miViewItemClick(TObject*) { ViewDocument(); }
  void NGClick(TObject*) { SaveView(); }
  void DateFieldDBComboDlgExit(TObject* sender);
  void mnSearchClick(TObject* sender);
  void MenuItem11Click(TObject* sender);
  // The find dialog's hooks: the grid's selected field follows the chosen
  // one; the dialog speaks the window's language; a blank text and a
  // failed search are reported as message "000032".
  void kxSearchDialog1SelectField(TfrmSearchDlg* dialog, const std::string& fieldName,
                                  const std::string& displayLabel);
  void kxSearchDialog1InitDialog(TfrmSearchDlg* dialog);
  void kxSearchDialog1BeforeSearch(TfrmSearchDlg* dialog);
  void kxSearchDialog1AfterSearch(TfrmSearchDlg* dialog, bool& found);

  // ---- Routines ----
  // Merges a field group list into the required fields, item by item.
  void MergeRequiredFields(const std::string& list);
  // A flag of the user's settings ("GetUserDefine" of the section): the
  // element's text "True"; the default when missing or unreadable.
  bool ReadUserFlag(const std::string& section, const std::string& name, bool defaultValue);
  // The link key (F11) for a control with a field group list of linkable fields.
  void LinkKey(TWinControl* control, const std::string& list, bool forced);
  // The current record's key values joined by the separator.
  std::string CurrentKeyText(const std::string& separator);

  // ---- TSingleOwner ----
  bool RecordEditMode() const override { return mode_ == 1; }
  void RecordScrolled() override;
  bool RequiredFieldsFilled() override;
  uint8_t RecordMode() const override { return mode_; }
  bool HoldsHostParameters() const override { return !ParamText().empty(); }
  void ApplyNewRecordDefaults(TDataSet* dataSet) override;
  std::string OwnerCodePage() const override;

 protected:
  // The per-record rights flags (owner rights, decided by RecordChanged).
  bool OwnerRights() const;
  void SetLastMainCondition(const std::string& value) { lastMainCondition_ = value; }
  // The server data value of a name ("" without a broker).
  std::string ServerParam(const std::string& name) const;
  // Makes the fields of a group list read-only, or disabled (hidden), and
  // their controls with them.
  void RestrictFieldGroup(const std::string& groupList, bool readOnly);
  // Appends the library's pictures of these names to the toolbar images
  // (nothing when the library has none of them).
  void AddToolbarImages(const std::vector<std::string>& names);

 private:
  // The character of item (from 1) at position (from 1) of "POWER_DATA".
  char PowerChar(int item, int position) const;
  void SetPerRecordRights(int item);
  void LoadToolbarImages();
  void ShowButtonTexts();
  std::string StatusText(const char* chinese, const char* traditional, const char* english) const;

  TMainMenu* mainMenu_ = nullptr;
  TToolBar* toolBar1_ = nullptr;
  TImageList* imageList1_ = nullptr;
  TStatusBar* status_ = nullptr;
  TkxSearchDialog* kxSearchDialog1_ = nullptr;
  TKxUserIntl* kxUserIntl1_ = nullptr;

  std::string requiredFields_;
  std::string priceFields_, costFields_, sys024Fields1_, sys024Fields2_;
  uint8_t mode_ = 0;
  bool keepConversion_ = false;
  std::string itemLinkList_;
  bool itemDocuments_ = true;
  bool saveFailed_ = false;
  std::unique_ptr<TSettingsDocument> settingsDocument_;
  bool focusPageOne_ = true, keepOnAdd_ = true;
  std::string lastMainCondition_, lastMainOrder_;
  TQueryConditionSource* queryWindow_ = nullptr;
  bool canAdd_ = false, canQuery_ = false, canEdit_ = false, canDelete_ = false, canPrint_ = false;
  // Own-record flags of item 4 (characters 4, 5, 12, 10, 11).
  bool canFlag4_ = false, canFlag5_ = false, canFlag12_ = false, canFlag10_ = false, canFlag11_ = false;
  bool printPreview_ = false;
};
