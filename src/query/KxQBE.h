#pragma once
// KxQBE: the query-by-example condition model behind the query window. It
// knows which fields can be queried and how each is written in SQL, the
// operator vocabulary, and turns the rows of the condition grid, the
// advanced page's Add, the detail memo and the sort items into the SQL
// texts the record window sends to the server. The model has no window: the
// query window TQBEForm (the end of this unit) feeds it cells and shows its
// errors.
//
// Safety: every value that reaches SQL is quoted (quotes doubled) or read as
// a number and written back by the model; operators and connectives come
// only from the vocabulary, sort targets only from the offered fields. What
// does not fit is refused with EQBEError, whose message the window shows.
// Free texts the user types into the memos go to the server as they stand;
// the server parses every condition and refuses what is not a plain read.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/BaseCF.h"
#include "framework/KXForm.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DB.h"

class TdmRadical;

// Why the model refused an input.
enum class TQBERefusal {
  Operator,    // an operator outside the vocabulary
  NoOperator,  // a grid row with a field and a value but no operator
  Connective,  // a connective other than AND / OR
  Number,      // a number value or list element that is no number
  Date,        // a date list element that is no date
  YearMonth,   // a year-month list element that is no year-month
  Year,        // a year list element that is no year
  SortField,   // a sort target that is no offered field
  NoValue,     // the advanced page's Add without a value
  NoField,     // the advanced page's Add without a field
};

// A refused input: Reason and the text concerned; the message says both in
// the user's language.
class EQBEError : public Exception {
 public:
  EQBEError(TQBERefusal reason, std::string subject, std::string message)
      : Exception(std::move(message)), reason_(reason), subject_(std::move(subject)) {}
  const char* ClassName() const override { return "EQBEError"; }
  TQBERefusal Reason() const { return reason_; }
  const std::string& Subject() const { return subject_; }

 private:
  TQBERefusal reason_;
  std::string subject_;
};

// How a field is compared: as text, as a number, or not at all.
enum class TQBEFieldKind { None, Text, Number };
// The stored layout a text field's handlers give it.
enum class TQBEDateKind { None, Date, YearMonth, Year };

// The kind of a data type: string, fixed-char and wide string are text;
// small integer, integer, word, float, currency, BCD, bytes, var-bytes and
// large integer are numbers; every other type cannot be queried.
TQBEFieldKind QBEFieldKindOf(TFieldType type);
// A name ending in two digits ("ME001", "ME100", "UDF51"): a column of the
// main table itself.
bool IsNumberedFieldName(const std::string& name);
// The row limit in the limit box's text: a whole number of at least 0,
// else 500.
int QBERowLimit(const std::string& text);
// A text read as a number, written back in its shortest form ("007.50" ->
// "7.5", "-3"); empty when it is no number.
std::string QBENumberText(const std::string& text);
// Whether typing key into a number cell holding text, with the selection
// [selStart, selStart + selLength) replaced, keeps a number in the making:
// digits, one ".", a "-" in front, backspace (8). With list set (the IN
// operator) "," and blanks come too, and each element may have its own
// "." and "-".
bool QBENumberKeyAccepted(const std::string& text, int selStart, int selLength, char key, bool list);

// One joined column of the extra-column list: "EXPRESSION ALIAS" or
// "ALIAS = EXPRESSION". An item without alias is addressed by its last name
// ("DMS.Status" -> "Status").
struct TQBEJoinedColumn {
  std::string Expression;
  std::string Alias;
};
// The items of the list, split at commas outside parentheses and quotes,
// trimmed; empty items dropped.
std::vector<TQBEJoinedColumn> ParseJoinedColumns(const std::string& list);

// The descriptor of a field offered in the condition grid.
class TRecordInfo {
 public:
  std::string FieldName;
  std::string Caption;      // the display label, trimmed: how a grid row names the field
  std::string EditMask;     // the module's date or year-month mask, else empty
  std::string SqlColumn;    // how the field is written in SQL
  TFieldType DataType = ftUnknown;
  TQBEDateKind DateKind = TQBEDateKind::None;
  // "DISPLAY\tSTORED" lines of the browse grid's combo box on the field.
  std::vector<std::string> ValueList;
  bool CheckBox = false;  // shown as a check box with these two values
  std::string CheckedValue = "Y";
  std::string UncheckedValue = "N";

  TQBEFieldKind Kind() const { return QBEFieldKindOf(DataType); }
  // The stored value of a display text of the value list (empty for a line
  // without one); the text itself when the list has no such line.
  std::string MapValue(const std::string& value) const;
};

// The descriptors of the grid, in dataset order.
class TRecordInfoList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TRecordInfo& Items(int index) const;  // EListError out of range
  TRecordInfo& Add(std::unique_ptr<TRecordInfo> info);
  void Clear() { items_.clear(); }
  // By caption, upper-cased texts compared, first match; nullptr when none.
  TRecordInfo* FindByCaption(const std::string& caption) const;
  // By field name, without regard to case; nullptr when none.
  TRecordInfo* FindByName(const std::string& name) const;
  // "CAPTION\tFIELDNAME" lines: the field column's drop-down list.
  std::vector<std::string> PickLines() const;

 private:
  std::vector<std::unique_ptr<TRecordInfo>> items_;
};

// One operator: the text the user sees and its code.
struct TQBEOperator {
  std::string Display;
  std::string Code;
};

// The operator vocabulary: the codes =, >=, <=, >, <, <>, LLIKE (starts
// with), RLIKE (ends with), ILIKE (contains), IN (list) and LIKE (the user's
// own pattern); the list the grid offers pairs display texts with some of
// them (the built-in list all but LIKE), and only what it offers is taken.
class TQBEOperators {
 public:
  TQBEOperators();
  // "等于\t=", ... "存在于\tIN": the built-in list, one line per operator.
  static std::string DefaultLines();
  // Whether the code (without regard to case) is of the vocabulary.
  static bool IsCode(const std::string& code);

  // Reads "DISPLAY\tCODE" lines (a language package's list). Lines whose
  // code is not of the vocabulary, or that have no display text, are left
  // out and appended to refused; with no usable line the built-in list
  // stands. Codes are kept upper-cased.
  void Load(const std::string& lines, std::vector<std::string>* refused = nullptr);
  const std::vector<TQBEOperator>& Items() const { return items_; }
  // The lines as loaded, for the grid's operator column.
  std::string Lines() const;
  // The code of an operator text as typed (trimmed): a display text of the
  // list, else the code of one of its lines (without regard to case); empty
  // for anything the list does not offer.
  std::string CodeOf(const std::string& text) const;

 private:
  std::vector<TQBEOperator> items_;
};

// What the query window is initialised with.
struct TQBEContext {
  TDataSet* DataSet = nullptr;  // the main dataset; its fields are offered
  // The data module whose date, year-month and year handlers mark such
  // fields and give their masks (nullptr: the dataset's owner, when it is one).
  TdmRadical* DataModule = nullptr;
  std::string HeadTable;      // column qualifier ("CSTME")
  std::string KeyFields;      // "ME001,ME002": the sort when none is chosen
  std::string JoinedColumns;  // the extra-column list ("INVMB.MB002 ME001C, ...")
  int DateOrder = 1;          // SYS001
  std::string DateSeparator;  // SYS002
  std::string Database;       // the company database (the detail sub-query)
  int CaptionWidth = 14;      // the advanced entries' caption, padded (22 for 437)
  // Fields shown as check boxes, the browse grid's control types:
  // "FIELD;CheckBox;CHECKED;UNCHECKED" lines (values default to Y and N).
  std::vector<std::string> ControlTypes;
  // The items of the window's combo boxes on the fields: field name and
  // "DISPLAY\tSTORED" lines.
  std::vector<std::pair<std::string, std::vector<std::string>>> ValueLists;
  // The same for the fields of the detail dataset.
  std::vector<std::string> DetailControlTypes;
  std::vector<std::pair<std::string, std::vector<std::string>>> DetailValueLists;

  // The detail context (none: the detail page stays hidden).
  TDataSet* DetailDataSet = nullptr;
  std::string DetailTable;
  std::string DetailKeyFields;  // position by position with KeyFields
  std::string DetailJoinedColumns;
  std::string DetailJoin;  // " LEFT JOIN ..." after the detail table
};

// One row of the condition grid, as its four cells show it.
struct TQBERow {
  std::string Field;       // caption
  std::string Operator;    // display text (or a code)
  std::string Value;
  std::string Connective;  // "AND", "OR"; empty: AND
};

// One entry of the advanced page's field list.
struct TQBEFieldEntry {
  std::string FieldName;
  std::string Caption;  // the display label, padded to the caption width
  std::string Target;   // the field name, or the joined column's expression
  std::string Column;   // how it is written in SQL: TABLE.NAME or the expression
  bool Joined = false;  // Target is a joined column's expression
  bool Audit = false;   // an audit field (listed last)
  TFieldType DataType = ftUnknown;
  TQBEDateKind DateKind = TQBEDateKind::None;
  // CAPTION + "\t" + TARGET, as the list shows it.
  std::string Text() const { return Caption + "\t" + Target; }
};

// One item of the chosen sort list: the entry's text, descending when marked.
struct TQBESortItem {
  std::string Text;
  bool Descending = false;
};

// The operator positions of the advanced page's operator box.
enum TQBEAdvancedOperator {
  qaoEqual, qaoGreaterEqual, qaoLessEqual, qaoGreater, qaoLess, qaoNotEqual, qaoStartsWith, qaoEndsWith,
  qaoContains
};

// What the query window hands back after OK.
struct TQBEResult {
  std::string HeadCondition;
  std::string Condition;  // with the detail sub-query when the switch is on
  std::string Sort;       // the chosen sort, else the key-field list
};

class TQBEModel {
 public:
  TQBEModel();

  // Stores the context, builds the grid descriptors and the advanced field
  // list. A head table "ATTACH" takes the attachment table's joined columns.
  void Init(const TQBEContext& context);
  const TQBEContext& Context() const { return context_; }

  TRecordInfoList& Descriptors() { return descriptors_; }
  const TRecordInfoList& Descriptors() const { return descriptors_; }
  const std::vector<TQBEFieldEntry>& AdvancedFields() const { return advanced_; }
  // The detail page's field list: the detail dataset's fields by the same
  // rules, on the detail table and its joined columns.
  const std::vector<TQBEFieldEntry>& DetailFields() const { return detail_; }
  const std::vector<TQBEJoinedColumn>& JoinedColumns() const { return joined_; }
  TQBEOperators& Operators() { return operators_; }
  const TQBEOperators& Operators() const { return operators_; }

  // How the value of an entry of the advanced (detail false) or the detail
  // page's field list is typed: its data type, date kind and mask, check box
  // values and value list, as a descriptor (empty for no entry).
  TRecordInfo EntryEditor(int entry, bool detail) const;
  // The module's edit mask of a date kind (empty for none or without module).
  std::string DateMask(TQBEDateKind kind) const;

  // The message texts: key and built-in default in, the user's text out.
  // Unset: the defaults.
  std::function<std::string(const std::string& key, const std::string& defaultText)> LangText;

  // ---- Condition grid ----
  // The condition of one row without its connective; empty when the row
  // yields nothing (field or value empty, a caption without descriptor, a
  // single value that does not convert). A row with a field and a value but
  // no operator is refused: its value would be lost. Dates, year-months
  // and years are compared in stored form; the audit dates by their date
  // part. EQBEError for an operator outside the vocabulary and for a list
  // element that is no number, date, year-month or year as the field wants.
  std::string RowCondition(const TQBERow& row) const;
  // Whether a key typed into the value cell of a row with this field and
  // operator is taken: number fields without a value list take what
  // QBENumberKeyAccepted takes (a list with IN); every other cell any key.
  bool ValueKeyAccepted(const std::string& field, const std::string& op, const std::string& text, int selStart,
                        int selLength, char key) const;
  // The rows joined by their connectives (the last row's is dropped):
  // " (A) AND (B) OR (C) "; empty when no row yields a condition. A
  // connective is AND or OR in any case (empty: AND); any other text is
  // refused (EQBEError), as are the rows' refusals.
  std::string GridCondition(const std::vector<TQBERow>& rows) const;

  // ---- Advanced page ----
  // The line the advanced page's Add appends to the memo: the condition of
  // the entry, operator position and value (the value in stored form), after
  // two blanks and the connective when the memo already has lines.
  std::string AdvancedLine(int entry, int operatorIndex, const std::string& value, const std::string& connective,
                           bool memoHasLines) const;
  // The same for an entry of the detail page's field list.
  std::string DetailLine(int entry, int operatorIndex, const std::string& value, const std::string& connective,
                         bool memoHasLines) const;
  // The memo's condition with the detail sub-query when detail is set and
  // the detail memo is not blank; the head memo trimmed otherwise.
  std::string CombinedCondition(const std::string& headMemo, const std::string& detailMemo) const;
  // The sort items as "COLUMN desc,COLUMN asc"; empty for none.
  std::string SortText(const std::vector<TQBESortItem>& items) const;

  // A typed date, year-month or year in stored form ("yyyymmdd", "yyyymm",
  // "yyyy") by the context's date order and separator; empty when it is
  // none (an impossible date, a month outside 1..12, a year before 1753).
  std::string DateValue(const std::string& text) const;
  std::string YearMonthValue(const std::string& text) const;
  std::string YearValue(const std::string& text) const;

  // The result of the grid or of the advanced page.
  TQBEResult GridResult(const std::vector<TQBERow>& rows) const;
  TQBEResult AdvancedResult(const std::string& headMemo, bool detailOn, const std::string& detailMemo,
                            const std::vector<TQBESortItem>& sortItems) const;

 private:
  void BuildDescriptors();
  std::vector<TQBEFieldEntry> BuildFieldList(TDataSet* dataSet, const std::string& table,
                                             const std::vector<TQBEJoinedColumn>& joined) const;
  std::string LineFor(const std::vector<TQBEFieldEntry>& fields, int entry, int operatorIndex,
                      const std::string& value, const std::string& connective, bool memoHasLines) const;
  TQBEDateKind DateKindOf(const TField* field) const;
  // Sets the check box and value list of a descriptor from the window's
  // control lists.
  static void ApplyControls(TRecordInfo& info, const std::vector<std::string>& controlTypes,
                            const std::vector<std::pair<std::string, std::vector<std::string>>>& valueLists);
  // The column of a field in the grid; empty when it is not offered.
  std::string GridColumn(const std::string& fieldName) const;
  // The joined column whose alias is the name; nullptr when none.
  const TQBEJoinedColumn* JoinedByAlias(const std::string& name) const;
  std::string HeadColumn(const std::string& name) const;
  std::string Text(const char* key, const char* defaultText) const;
  [[noreturn]] void Refuse(TQBERefusal reason, const std::string& subject, const std::string& caption) const;
  // The stored form of a value of the field's date kind (other kinds: the value).
  std::string StoredValue(const TRecordInfo& info, const std::string& value) const;
  std::string StoredValue(TQBEDateKind kind, const std::string& value) const;
  // A date-kind value in its stored form, quoted; refused when it does not read.
  std::string QuotedDateValue(TQBEDateKind kind, const std::string& value, const std::string& caption) const;
  std::string ListCondition(const TRecordInfo& info, const std::string& column, const std::string& value) const;

  TQBEContext context_;
  TdmRadical* module_ = nullptr;
  std::vector<TQBEJoinedColumn> joined_;
  TRecordInfoList descriptors_;
  std::vector<TQBEFieldEntry> advanced_;
  std::vector<TQBEFieldEntry> detail_;
  TQBEOperators operators_;
};

// ---------------------------------------------------------------------------
// The query window.

class TButton;
class TBrokers;
class TQBESchemeStore;
class TCheckBox;
class TClientDataSet;
class TDataSource;
class TDBCheckBox;
class TDBComboBox;
class TEdit;
class TListItem;
class TCheckListBox;
class TComboBox;
class TLabel;
class TListView;
class TMemo;
class TMenuItem;
class TPageControl;
class TPanel;
class TPopupMenu;
class TRadioGroup;
class TStringGrid;
class TTabSheet;
class TToolButton;

// The detail of a two-level window for the query window's detail page: its
// dataset, table, key fields (position by position with the head's), joined
// columns and the join text after the detail table. Without a dataset the
// page and its switch stay hidden.
struct TQBEDetailSource {
  TDataSet* DataSet = nullptr;
  std::string Table;
  std::string KeyFields;
  std::string JoinedColumns;
  std::string Join;
};

PMV21_EVENT(TSchemeRenamedEvent, void(TObject* Sender, const std::string& OldName, const std::string& NewName));

// TQBEForm: the modal query-by-example window of a record window. The user
// states the records to fetch in the condition grid (one row per field) or
// on the advanced page (a free condition text and a sort), and keeps
// schemes of either on the server. The window keeps its state between
// showings. Also the record window's condition source.
class TQBEForm : public TKXForm, public TQueryDialog {
  PMV21_CLASS(TQBEForm, TKXForm)

 public:
  explicit TQBEForm(TComponent* owner);
  ~TQBEForm() override;

  // ---- For the record window ----
  // Initialises for the main dataset (its owner, a TdmRadical, gives the
  // date handlers, the server and the broker); again each time the record
  // window is shown. hideRowLimit removes the row-limit panel. With a detail
  // the detail switch shows, and the detail page's conditions count the
  // matching detail rows of each head record.
  void InitQBE(TDataSet* dataSet, const std::string& headTable, const std::string& keyFields,
               const std::string& joinedColumns, bool hideRowLimit, const TQBEDetailSource& detail = {});
  // Shows the window modally; on OK the condition and sort of the active
  // page. False (outputs untouched, the previous result kept) on Cancel.
  bool ExecuteQBE(std::string& condition, std::string& sort);
  std::string GetCondition() const;
  std::string GetSortList() const { return sortList_; }
  // The row limit: the limit box's whole number, else 500.
  int GetTopRow() const;
  // Selects the number among the limit items, inserting it first when missing.
  void SetTopRowDefault(int number);
  // Whether the row limit panel is shown (false: the limit is not sent).
  bool RowLimitShown() const;

  // TQueryDialog: the record window's query (the limit is sent only while
  // its panel shows).
  std::string QueryCondition() const override { return GetCondition(); }
  // The sort ExecuteQBE handed back (the key fields when none was chosen).
  std::string QueryOrder() const override { return result_.Sort; }
  void SetDefaultRowLimit(const std::string& limit) override;
  int RowLimit() const override { return RowLimitShown() ? GetTopRow() : 0; }
  bool Execute() override;

  // ---- Saved schemes ----
  void RefreshSchemes();
  // The names of the saved schemes, as the list shows them (sorted).
  std::vector<std::string> SchemeNames() const;
  bool SaveScheme(const std::string& name, bool replace);
  bool LoadScheme(int page, const std::string& content);
  void GetSchemeCondition(std::string& condition, std::string& sort);
  // Runs a saved scheme without showing the window: loads it and computes
  // its condition and sort. False when no scheme has that name or it does
  // not load (message line 4 shown); model refusals are shown and give false.
  bool RunSavedCondition(const std::string& name, std::string& condition, std::string& sort);
  // Runs after the schemes were saved or deleted (the record window
  // rebuilds its scheme menu) and after a rename.
  TNotifyEvent OnSchemesChanged;
  TSchemeRenamedEvent OnSchemeRenamed;

  // ---- Commands of the scheme panel (the tool buttons) ----
  void SaveSchemeCommand();
  void OpenSchemeCommand();
  void DeleteSchemeCommand();
  void StepViewStyle();
  void SetViewStyleIndex(int index);  // 0 large icons .. 3 details
  // The in-place rename of a scheme's caption (the list's OnEdited).
  void SchemeEdited(TListItem* item, std::string& text);

  // ---- The condition grid ----
  TStringGrid* Grid() const { return sg1_; }
  // The data rows of the grid as the model reads them.
  std::vector<TQBERow> GridRows() const;
  // Sets a row's field cell as the user picks it: a new field resets the
  // value cell and configures it for the field.
  void SetFieldCell(int row, const std::string& caption);
  // Removes the data rows whose field cell is empty (the only row is
  // cleared instead); true when something was removed.
  bool RemoveEmptyRows();
  // Appends a row when no row lacks its field and a single row has its
  // operator and connective; true when appended.
  bool AppendRow(bool fillDefaults);
  void ClearGrid();

  // ---- The advanced page ----
  TComboBox* FieldBox() const { return cboField_; }
  TComboBox* OperatorBox() const { return cbOperator_; }
  // The value box and the check box that replaces it for check-box fields,
  // both bound to the field "QBE" of the page's one-record dataset.
  TDBComboBox* ValueBox() const { return cboValue_; }
  TDBCheckBox* ValueCheck() const { return ckbValue_; }
  TDBComboBox* DetailValueBox() const { return cboValue2_; }
  TDBCheckBox* DetailValueCheck() const { return ckbValue2_; }
  // The field "QBE" of the advanced (detail false) or the detail page: it
  // carries the chosen field's text handlers and mask, so it holds the
  // typed value in stored form.
  TField* ValueField(bool detail) const;
  TMemo* Memo() const { return memo1_; }
  TMemo* DetailMemo() const { return memo2_; }
  TCheckBox* DetailSwitch() const { return chkBody_; }
  TRadioGroup* Logic() const { return rgLogic_; }
  TCheckListBox* SortSource() const { return listBox1_; }
  TCheckListBox* SortList() const { return listBox2_; }
  // Chooses an entry of the page's field list and sets up its value editor.
  void SelectAdvancedField(int index);
  void SelectDetailField(int index);
  // Add and Clear of the advanced page.
  void AddAdvanced();
  void ClearAdvanced();
  // Add and Clear of the detail page.
  void AddDetail();
  void ClearDetail();
  // Moves the selected source items into the sort list / removes the
  // current sort item / moves a sort item within the list.
  void AddSortItems();
  void RemoveSortItem();
  void MoveSortItem(int from, int to);
  std::vector<TQBESortItem> SortItems() const;
  // The hint window of the field lists: over an item of ListBox1 or
  // ListBox2 whose text is cut, the whole text (tabs as blanks) over the
  // item; another item replaces it, the page or closing removes it.
  void FieldListMouseMove(TCheckListBox* list, int x, int y);
  void HideFieldHint();
  THintWindow* FieldHint() const { return fieldHint_; }
  int FieldHintIndex() const { return fieldHintIndex_; }

  TPageControl* Pages() const { return pages_; }
  TTabSheet* GridPage() const { return tsGrid_; }
  TTabSheet* AdvancedPage() const { return tsAdvanced_; }
  TTabSheet* DetailPage() const { return tsDetail_; }
  TComboBox* RowLimitBox() const { return cbTopRow_; }
  TListView* SchemeList() const { return lstCondition_; }
  TQBEModel& Model() { return model_; }
  TQBESchemeStore* Store() const { return store_.get(); }
  // Message line n (0..11) in the user's language.
  std::string MessageLine(int n) const;

  void FormCreate(TObject* sender) override;
  void FormShow(TObject* sender) override;
  // Escape cancels; Alt with a letter or digit clicks the shown, enabled
  // button or tool button whose caption marks it ("确定(&O)"), the first in
  // creation order.
  virtual void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);

 private:
  void BuildLayout();
  void BuildAdvancedPage();
  bool ClickAccelerator(char letter);
  void AddLine(bool detail);
  void CreateValueEditors();
  void ConfigureValueEditor(bool detail, int index);
  // The value of the page's value editor in stored form (the typed text
  // when the field's handlers make nothing of it); empty when none.
  std::string EditorValue(bool detail);
  void GridSelectCell(int col, int row, bool& canSelect);
  // Checks an edited value cell: may empty it, or refuse it (EGridEditError).
  void GridSetEditText(int col, int row, std::string& value);
  void GridKeyDown(uint16_t& key, TShiftState shift);
  void GridKeyPress(char32_t& key);
  bool GridRowFilled(int row) const;
  void ResetValueCell(int row);
  void ConfigureValueCell(int row, const TRecordInfo& info);
  int DataRows() const { return rowCount() - 1; }
  int rowCount() const;
  int CurrentPage() const;
  void ComputeResult();
  void ShowError(const std::string& text);
  void SchemesChanged();
  std::string Today() const;

  TQBEModel model_;
  std::unique_ptr<TQBESchemeStore> store_;
  TdmRadical* module_ = nullptr;
  TQBEResult result_;
  std::string sortList_;
  std::vector<std::string> messages_;
  std::vector<std::string> lastCaption_;  // per grid row: the caption last seen
  bool numericRow_ = false;
  bool initialised_ = false;
  int designedHeight_ = 0;
  int viewStyle_ = 0;

  TPanel* pnlTop_ = nullptr;
  TComboBox* cbTopRow_ = nullptr;
  TPanel* pnlCondition_ = nullptr;
  TToolButton* btnInsert_ = nullptr;
  TToolButton* btnOpen_ = nullptr;
  TToolButton* btnDelete_ = nullptr;
  TToolButton* btnView_ = nullptr;
  TPopupMenu* mnList_ = nullptr;
  std::vector<TMenuItem*> viewItems_;
  TListView* lstCondition_ = nullptr;
  TPageControl* pages_ = nullptr;
  TTabSheet* tsGrid_ = nullptr;
  TTabSheet* tsAdvanced_ = nullptr;
  TTabSheet* tsDetail_ = nullptr;
  TStringGrid* sg1_ = nullptr;
  TComboBox* cboField_ = nullptr;
  TComboBox* cbOperator_ = nullptr;
  TDBComboBox* cboValue_ = nullptr;
  TDBCheckBox* ckbValue_ = nullptr;
  TRadioGroup* rgLogic_ = nullptr;
  TButton* bbAssign_ = nullptr;
  TButton* bbClear_ = nullptr;
  TMemo* memo1_ = nullptr;
  TCheckBox* chkBody_ = nullptr;
  TCheckListBox* listBox1_ = nullptr;
  TCheckListBox* listBox2_ = nullptr;
  THintWindow* fieldHint_ = nullptr;
  TCheckListBox* fieldHintList_ = nullptr;
  int fieldHintIndex_ = -1;
  TComboBox* cboField2_ = nullptr;
  TComboBox* cbOperator2_ = nullptr;
  TDBComboBox* cboValue2_ = nullptr;
  TDBCheckBox* ckbValue2_ = nullptr;
  // The one-record datasets of the two pages' value editors.
  TClientDataSet* cdsValue_[2] = {nullptr, nullptr};
  TDataSource* dsValue_[2] = {nullptr, nullptr};
  TRecordInfo valueInfo_[2];  // how each page's value is typed
  TRadioGroup* rgLogic2_ = nullptr;
  TMemo* memo2_ = nullptr;
  TButton* bbOK_ = nullptr;
  TButton* bbCancel_ = nullptr;
};

// TfrmDocuCondition: asks the name of a scheme to save. A name that exists
// already is replaced only when the user agrees.
class TfrmDocuCondition : public TKXForm {
  PMV21_CLASS(TfrmDocuCondition, TKXForm)

 public:
  // The caption is the owner's caption; store checks the name's existence.
  TfrmDocuCondition(TComponent* owner, TQBESchemeStore* store, TBrokers* broker);

  TEdit* NameEdit() const { return edConName_; }
  bool Replace() const { return replace_; }
  // The OK button: false (the dialog stays open) for a blank name or a
  // refused replacement.
  bool Confirm();

  // Shows the dialog; the name (empty on Cancel) and the replace flag.
  static std::string Ask(TComponent* owner, TQBESchemeStore* store, TBrokers* broker, bool& replace);

 private:
  TQBESchemeStore* store_;
  TBrokers* broker_;
  TEdit* edConName_ = nullptr;
  bool replace_ = false;
  bool confirmed_ = false;
};
