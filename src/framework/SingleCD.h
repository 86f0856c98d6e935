#pragma once
// TdmSingle: the data module of every single-table maintenance program. Adds
// to the record data module saving with carry-over values and the colour
// refresh, one message per record the server refuses, the defaults of a new
// record (carry-over values, the host's mode values, the settings
// document's defaults, user-defined field values the server computes), an
// optional automatically numbered last key field, sorting by a column, the
// multi-select marker column, colour synchronisation, and the base-data
// permission check before a record is modified.

#include <string>
#include <vector>

#include "framework/BaseCD.h"
#include "platform/core/StringList.h"
#include "platform/variant/Variant.h"
#include "settings/libUDF.h"

// What the single-table window answers its data module beyond the record
// window's answers. The defaults suit a window without grid, colour
// conditions or user-defined fields.
class TSingleOwner : public TRecordOwner {
 public:
  // 0 browse, 1 edit, 2 insert (higher values: descendants' own modes).
  virtual uint8_t RecordMode() const = 0;
  // The last condition and order the main dataset was queried with.
  virtual std::string LastMainCondition() const = 0;
  virtual std::string LastMainOrder() const = 0;
  // Queries the colour dataset (false on failure, never raises).
  virtual bool OpenColorData(const std::string& condition, const std::string& order) = 0;
  virtual bool OpenColorForCurrent() = 0;
  // Whether colour conditions colour the rows.
  virtual bool ColorManaged() const { return false; }
  // The colour components: back to their plain colours; take the colours of
  // the colour dataset's current record.
  virtual void ResetColors() {}
  virtual void TakeColors(TDataSet*) {}
  // The window still holds the host's parameter text (the first query has
  // not run yet).
  virtual bool HoldsHostParameters() const { return false; }
  // The result grid: whether the current record is selected, whether titles
  // sort, and its preparation before the main dataset opens.
  virtual bool CurrentRecordSelected() const { return false; }
  virtual bool ColumnSortAllowed() const { return true; }
  virtual void PrepareResultGrid() {}
  // The settings document's defaults for a new record.
  virtual void ApplyNewRecordDefaults(TDataSet*) {}
  // The user-defined fields of the main dataset that get server defaults
  // (nullptr: none).
  virtual const TUDFFields* UdfDefaults() const { return nullptr; }
  // The window's code page ("936", "950", "437").
  virtual std::string OwnerCodePage() const { return "936"; }
};

class TOLEExcel;

class TdmSingle : public TdmBase {
  PMV21_CLASS(TdmSingle, TdmBase)

 public:
  explicit TdmSingle(TComponent* owner);
  ~TdmSingle() override;

  // ---- State ----
  bool AutoKey() const { return autoKey_; }
  // Field names copied into the next added record: NAME=VALUE entries
  // (a value ends with a blank so that an empty text keeps its entry).
  TStringList& CarryOver() { return carryOver_; }
  TField* SortField() const { return sortField_; }
  TField* MultiSelectedField() const { return multiSelectedField_; }
  int KeyFieldCount() const { return keyFieldCount_; }
  // Row 0 field names, row 1 values (a 2-D array), for the run modes that
  // add or edit a record with given values.
  const Variant& ModeValues() const { return modeValues_; }
  void SetModeValues(const Variant& value) { modeValues_ = value; }
  // The index field names the main query opened with (sorting goes back to them).
  const std::string& DefaultOrder() const { return defaultOrder_; }
  void SetDefaultOrder(const std::string& value) { defaultOrder_ = value; }
  bool MultiSelectShown() const { return multiSelectShown_; }

  // ---- Overridable operations ----
  // Switches the auto-key: when turned on with key fields, the last key
  // field becomes the auto-key field and is no longer required.
  virtual void SetAutoKey(bool on);
  // Writes the mode values into the current record (columns that name no
  // field of cdsMain are skipped).
  virtual void ApplyModeValues();
  virtual std::string AutoKeyField() const { return autoKeyField_; }
  // Runs once before a new record is saved (the window's save calls it,
  // after the post; the data module's save does not).
  virtual void BeforeSaveNew() {}
  // Fetches every packet, then goes to the first record.
  virtual void FetchAll(TDataSet* dataSet);
  // The digits of the first quantity digit group (numbers 0 to 10) that
  // lists the field as a whole item; otherwise defaultDigits.
  virtual int GroupDigits(const std::string& fieldName, int defaultDigits);
  // The text a combo box of the window shows for a field's value: the part
  // before the tab of the first item line containing the text; the text
  // itself when no combo box shows the field.
  virtual std::string ComboDisplayText(TDataSet* dataSet, TComponent* window, const std::string& text,
                                       const std::string& fieldName);
  // The base currency's digits for the "SYS003" currency groups.
  virtual void ApplyBaseCurrencyFormats();

  void SetKeyFields(const std::string& keys) override;
  // The base answer, then the user's base-data rights over the detail rows
  // (when "H11_KEY" is set): "200571" naming the refused rows, "200570"
  // when none is permitted.
  bool CanModifyRecord() override;
  // The root save, then in Insert mode the carry-over values, and with colour
  // management the colour dataset. A refused record leaves false.
  bool SaveDataSet(TDataSet* dataSet) override;

  // ---- Other operations ----
  // Sorts by the field (Browse mode, sortable fields): a new field ascending,
  // the same field again descending, then ascending again; an empty name
  // goes back to the default order. Calculated and blob-like fields do not sort.
  void SortByField(const std::string& fieldName);
  void ShowMultiSelect(bool shown);
  // The colour dataset's record of the current main record gives the
  // window's colours (only with colour management; never raises).
  void SyncColors();
  void RememberCarryOver();
  // Every carry-over entry becomes a single blank (the user starts adding).
  void ResetCarryOver();
  // Values of user-defined fields from "QueryUDFData"; a value that cannot
  // be assigned shows "000032" once.
  void ApplyUdfDefaults(TDataSet* dataSet, const TUDFFields* definitions);
  // Writes a server's value into a user-defined field (forced); a value the
  // field does not take leaves it unchanged and shows "000032" unless told
  // is already set (told is set then).
  bool AssignUdfValue(TField* target, const Variant& value, bool& told);

  // ---- Exports (SingleCDExport.cpp) ----
  // The result into a spreadsheet through the spreadsheet application, one
  // row per record after a row of labels: typed numbers with their digits
  // and format, else as text. Nothing for an empty result. False only when
  // writing the rows failed unexpectedly.
  bool ExportToExcel(TDataSet* dataSet, TComponent* window, bool typed);
  // As ExportToExcel with every number as its display text.
  bool ExportTextToExcel(TDataSet* dataSet, TComponent* window);
  // The result straight into a workbook file without formats (numbers as
  // values). False when the file cannot be made or written. The flag has no
  // effect (kept for callers).
  bool ExportToXls(TDataSet* dataSet, TComponent* window, bool flag = false);
  // The folder of the exports: client folder + "c_data/" + user.
  std::string ExportFolder() const;
  // The spreadsheet application of the exports (created at first use).
  TOLEExcel* OLEExcel1();

  // ---- Handlers ----
  void cdsMainReconcileError(TClientDataSet* dataSet, EReconcileError& e, TUpdateKind kind,
                             TReconcileAction& action);
  void cdsMainBeforeOpen(TDataSet* dataSet);
  void cdsMainAfterScroll(TDataSet* dataSet);
  void MultiSelectedGetText(TField* sender, std::string& text, bool displayText);
  TMethod FieldHandler(const std::string& name) override;

 protected:
  void NewRecordHook(TDataSet* dataSet) override;
  TSingleOwner* SingleOwner() const;

 private:
  std::string ExportProgramID() const;

  bool autoKey_ = false;
  std::string autoKeyField_;
  TStringList carryOver_;
  TField* sortField_ = nullptr;
  TField* multiSelectedField_ = nullptr;
  int keyFieldCount_ = 0;
  Variant modeValues_;
  std::string defaultOrder_;
  bool multiSelectShown_ = false;
};
