// KxQBE: field kinds, joined columns, descriptors, the operator vocabulary
// and the field lists of the query model (the conditions: KxQBECondition.cpp).
#include "query/KxQBE.h"

#include <algorithm>
#include <cctype>

#include "framework/KnlRadical.h"
#include "framework/RadicalCD.h"
#include "platform/core/StringList.h"
#include "platform/sys/SysUtils.h"
#include "text/LibStrs.h"

namespace {

// The joined columns of the attachment table's window.
constexpr const char* kAttachColumns =
    "VXTMA.MA002 UserName, ADM.MB002 ProgName, VXT.MB002 CompanyName, DMS.Status, DMS.DocName, DMS.DocType, "
    "DMS.Description";

// Fields of the attachment table offered by name on the advanced page.
const char* const kAttachFields[] = {"Parent",   "KeyValues", "CompanyID", "UserID",   "Type",    "SeqNo",
                                     "FileName", "DocID",     "Revision",  "AddDate", "AddTime", "KeyFields"};

// A built-in operator: the text shown to the user and the condition code it stands for.
struct TCodeDefault {
  const char* display;
  const char* code;
};
// The built-in operator list, used by a fresh TQBEOperators and whenever a loaded list keeps no
// valid line.
const TCodeDefault kDefaultOperators[] = {
    {"等于", "="},      {"大于或等于", ">="}, {"小于或等于", "<="}, {"大于", ">"},     {"小于", "<"},
    {"不等于", "<>"},   {"起始于", "LLIKE"},  {"终止于", "RLIKE"},  {"包含", "ILIKE"}, {"存在于", "IN"},
};
// The codes of the vocabulary; LIKE has no line of the built-in list.
const char* const kCodes[] = {"=", ">=", "<=", ">", "<", "<>", "LLIKE", "RLIKE", "ILIKE", "IN", "LIKE"};

// True for a non-empty run of ASCII letters, digits and underscores; ParseJoinedColumns uses it to
// tell "Qty = SUM(X)" apart from an expression such as "A.X = B.Y", whose left side has a dot.
bool IsIdentifier(const std::string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The test ignores case and surrounding blanks, so " attach " counts.
bool IsAttach(const std::string& headTable) { return SameText(Trim(headTable), "ATTACH"); }

}  // namespace

// ---- Kinds and numbers ----------------------------------------------------------------

TQBEFieldKind QBEFieldKindOf(TFieldType type) {
  // Text types get text conditions, and numeric types (the byte types included) get number
  // conditions; every other type, ftDate among them, gets None, and BuildDescriptors leaves such
  // fields out.
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return TQBEFieldKind::Text;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftBytes:
    case ftVarBytes:
    case ftLargeint: return TQBEFieldKind::Number;
    default: return TQBEFieldKind::None;
  }
}

// True when the name ends in two digits: "ME002" is numbered, while "ME0" and "ME001C" are not;
// GridColumn qualifies numbered names with the head table.
bool IsNumberedFieldName(const std::string& name) {
  return name.size() >= 2 && std::isdigit(static_cast<unsigned char>(name[name.size() - 1])) &&
         std::isdigit(static_cast<unsigned char>(name[name.size() - 2]));
}

// The trimmed text is parsed; a non-number or a negative value gives 500, so "" and "-1" give 500,
// while "0" gives 0.
int QBERowLimit(const std::string& text) {
  int limit = 0;
  return TryStrToInt(Trim(text), limit) && limit >= 0 ? limit : 500;
}

// Normalises a number through a float round trip, for example "1.50" becomes "1.5"; text that does
// not parse gives an empty string.
std::string QBENumberText(const std::string& text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) return std::string();
  return FloatToStr(value);
}

// Decides whether a key may be typed into a number field, given the current selection; in list
// mode commas and blanks between elements are also accepted. The selection bounds are clamped into
// the text first.
bool QBENumberKeyAccepted(const std::string& text, int selStart, int selLength, char key, bool list) {
  if (key == 8) return true;  // backspace
  const bool digit = key >= '0' && key <= '9';
  if (!digit && key != '.' && key != '-' && !(list && (key == ',' || key == ' '))) return false;
  const size_t start = std::min<size_t>(static_cast<size_t>(std::max(selStart, 0)), text.size());
  const size_t length = std::min<size_t>(static_cast<size_t>(std::max(selLength, 0)), text.size() - start);
  // before and after are the text left and right of the selection, which the typed key replaces.
  const std::string before = text.substr(0, start), after = text.substr(start + length);
  // The element the key lands in: the whole text, or one part of a list.
  size_t from = 0, to = after.size();
  if (list) {
    const size_t comma = before.find_last_of(',');
    from = comma == std::string::npos ? 0 : comma + 1;
    to = after.find(',');
    if (to == std::string::npos) to = after.size();
  }
  // head and tail are the element's parts left and right of the key: for the text "1,23" with the
  // caret at 3 in list mode, head is "2" and tail is "3".
  const std::string head = before.substr(from), tail = after.substr(0, to);
  if (key == ',' || key == ' ') return true;
  // Each element may hold only one decimal point, so a '.' is refused when head or tail already
  // has one.
  if (key == '.') return head.find('.') == std::string::npos && tail.find('.') == std::string::npos;
  // A minus is allowed only at the element's start (blanks before it are fine) and only when no
  // minus follows the caret.
  if (key == '-') return Trim(head).empty() && tail.find('-') == std::string::npos;
  // A digit never goes in front of the element's minus sign.
  return !(Trim(head).empty() && TrimLeft(tail).rfind('-', 0) == 0);
}

// ---- Joined columns -------------------------------------------------------------------

std::vector<TQBEJoinedColumn> ParseJoinedColumns(const std::string& list) {
  // Splits the list at commas outside quotes and parentheses, so "ISNULL(A.X,0) Qty, B.Y" gives
  // two items; an unbalanced ')' is ignored, and an unclosed quote runs to the end of the list.
  std::vector<std::string> items;
  std::string item;
  int depth = 0;
  char quote = 0;
  for (char c : list) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(item);
      item.clear();
      continue;
    }
    item += c;
  }
  items.push_back(item);

  std::vector<TQBEJoinedColumn> columns;
  // Each non-empty item takes one of three forms: "Qty = SUM(X)" gives alias Qty, "SUM(X) Qty"
  // gives alias Qty after the last blank, and "B.MB002" alone gives alias MB002.
  for (const std::string& raw : items) {
    const std::string text = Trim(raw);
    if (text.empty()) continue;
    TQBEJoinedColumn column;
    const size_t equals = text.find('=');
    const std::string before = equals == std::string::npos ? std::string() : Trim(text.substr(0, equals));
    if (IsIdentifier(before)) {  // ALIAS = EXPRESSION
      column.Alias = before;
      column.Expression = Trim(text.substr(equals + 1));
    } else {
      const size_t blank = text.find_last_of(" \t\r\n");
      if (blank != std::string::npos) {  // EXPRESSION ALIAS
        column.Alias = text.substr(blank + 1);
        column.Expression = Trim(text.substr(0, blank));
      } else {  // a column without alias goes by its own name
        const size_t dot = text.find_last_of('.');
        column.Alias = dot == std::string::npos ? text : text.substr(dot + 1);
        column.Expression = text;
      }
    }
    // An item lacking either part is dropped; for example, "Qty =" has an empty expression.
    if (!column.Alias.empty() && !column.Expression.empty()) columns.push_back(column);
  }
  return columns;
}

// ---- Descriptors ----------------------------------------------------------------------

std::string TRecordInfo::MapValue(const std::string& value) const {
  // ValueList lines have the form "display<TAB>stored". The first line whose display equals the
  // value gives the stored part, a matching line without a tab gives an empty string, and an
  // unlisted value is returned unchanged.
  for (const std::string& line : ValueList) {
    const size_t tab = line.find('\t');
    const std::string display = tab == std::string::npos ? line : line.substr(0, tab);
    if (display == value) return tab == std::string::npos ? std::string() : line.substr(tab + 1);
  }
  return value;
}

TRecordInfo& TRecordInfoList::Items(int index) const {
  // An index out of range throws EListError instead of reading outside items_.
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

// The list owns the descriptor; the returned reference stays valid while the list holds it, even
// as more are added.
TRecordInfo& TRecordInfoList::Add(std::unique_ptr<TRecordInfo> info) {
  items_.push_back(std::move(info));
  return *items_.back();
}

TRecordInfo* TRecordInfoList::FindByCaption(const std::string& caption) const {
  // Both sides are upper-cased but only the searched text is trimmed; BuildDescriptors stores
  // captions already trimmed.
  const std::string wanted = UpperCase(Trim(caption));
  for (const auto& info : items_)
    if (UpperCase(info->Caption) == wanted) return info.get();
  return nullptr;
}

TRecordInfo* TRecordInfoList::FindByName(const std::string& name) const {
  for (const auto& info : items_)
    if (SameText(info->FieldName, name)) return info.get();
  return nullptr;
}

// Produces one "caption<TAB>field" line per descriptor, in list order.
std::vector<std::string> TRecordInfoList::PickLines() const {
  std::vector<std::string> lines;
  for (const auto& info : items_) lines.push_back(info->Caption + "\t" + info->FieldName);
  return lines;
}

// ---- Operators ------------------------------------------------------------------------

TQBEOperators::TQBEOperators() { Load(DefaultLines()); }

// Builds the built-in list in the same "display<TAB>code" line form that Load reads and Lines
// writes.
std::string TQBEOperators::DefaultLines() {
  std::string lines;
  for (const TCodeDefault& op : kDefaultOperators) lines += std::string(op.display) + "\t" + op.code + "\n";
  return lines;
}

// Tested case-insensitively against kCodes, so "in" and "like" count as codes, while an empty code
// does not.
bool TQBEOperators::IsCode(const std::string& code) {
  return std::any_of(std::begin(kCodes), std::end(kCodes), [&](const char* c) { return SameText(c, code); });
}

// Blank lines are skipped, and a line with no display, no tab or an unknown code is refused,
// collected when refused is given; accepted codes are stored upper-case.
void TQBEOperators::Load(const std::string& lines, std::vector<std::string>* refused) {
  std::vector<TQBEOperator> items;
  TStringList list;
  list.SetText(lines);
  for (const std::string& line : list) {
    if (Trim(line).empty()) continue;
    const size_t tab = line.find('\t');
    const std::string display = Trim(line.substr(0, tab));
    const std::string code = tab == std::string::npos ? std::string() : Trim(line.substr(tab + 1));
    if (display.empty() || !IsCode(code)) {
      if (refused) refused->push_back(line);
      continue;
    }
    items.push_back({display, UpperCase(code)});
  }
  // A list with no valid line falls back to the built-ins, so after Load the operators are never
  // empty.
  if (items.empty()) {
    items.clear();
    for (const TCodeDefault& op : kDefaultOperators) items.push_back({op.display, op.code});
  }
  items_ = std::move(items);
}

std::string TQBEOperators::Lines() const {
  std::string lines;
  for (const TQBEOperator& op : items_) lines += op.Display + "\t" + op.Code + "\n";
  return lines;
}

// Display texts are matched exactly after trimming and tried first; codes are matched
// case-insensitively, and the stored upper-case code is returned. Empty or unmatched text gives an
// empty string.
std::string TQBEOperators::CodeOf(const std::string& text) const {
  const std::string typed = Trim(text);
  if (typed.empty()) return std::string();
  for (const TQBEOperator& op : items_)
    if (op.Display == typed) return op.Code;
  // A code is understood where the list offers it (typed as "=" or "in"):
  // nothing the user was not offered reaches the condition.
  for (const TQBEOperator& op : items_)
    if (SameText(op.Code, typed)) return op.Code;
  return std::string();
}

// ---- The model: fields ----------------------------------------------------------------

TQBEModel::TQBEModel() = default;

// The order matters: joined_ must be parsed before BuildDescriptors and BuildFieldList, which look
// aliases up in it; the attachment table always replaces the given joined columns with its fixed
// ones.
void TQBEModel::Init(const TQBEContext& context) {
  context_ = context;
  context_.JoinedColumns = Trim(context_.JoinedColumns);
  if (IsAttach(context_.HeadTable)) context_.JoinedColumns = kAttachColumns;
  module_ = context_.DataModule;
  // Without a given module, the data set's owner is used when it is a TdmRadical; DateKindOf and
  // DateMask read handler names and masks from it.
  if (!module_ && context_.DataSet) module_ = dynamic_cast<TdmRadical*>(context_.DataSet->Owner());
  joined_ = ParseJoinedColumns(context_.JoinedColumns);
  BuildDescriptors();
  advanced_ = BuildFieldList(context_.DataSet, context_.HeadTable, joined_);
  detail_ = BuildFieldList(context_.DetailDataSet, context_.DetailTable,
                           ParseJoinedColumns(Trim(context_.DetailJoinedColumns)));
}

// Only text fields can be dates. CREATE_DATE and MODI_DATE are dates by name; other fields are
// recognised by the names of the module's GetText or SetText handlers, either one being enough,
// and without a module no field is a date.
TQBEDateKind TQBEModel::DateKindOf(const TField* field) const {
  if (QBEFieldKindOf(field->DataType()) != TQBEFieldKind::Text) return TQBEDateKind::None;
  if (SameText(field->FieldName(), "CREATE_DATE") || SameText(field->FieldName(), "MODI_DATE"))
    return TQBEDateKind::Date;
  if (!module_) return TQBEDateKind::None;
  const std::string shown = module_->FieldHandlerName(field->OnGetText);
  const std::string typed = module_->FieldHandlerName(field->OnSetText);
  auto carries = [&](const char* getText, const char* setText) {
    return SameText(shown, getText) || SameText(typed, setText);
  };
  if (carries("DateFieldGetText", "DateFieldSetText")) return TQBEDateKind::Date;
  if (carries("YMFieldGetText", "YMFieldSetText")) return TQBEDateKind::YearMonth;
  if (carries("YearFieldGetText", "YearFieldSetText")) return TQBEDateKind::Year;
  return TQBEDateKind::None;
}

// Year fields, fields with no date kind and a model without a module all get an empty mask.
std::string TQBEModel::DateMask(TQBEDateKind kind) const {
  std::string mask;
  if (!module_) return mask;
  if (kind == TQBEDateKind::Date) module_->DateFieldEditMask(mask);
  if (kind == TQBEDateKind::YearMonth) module_->YMFieldEditMask(mask);
  return mask;
}

const TQBEJoinedColumn* TQBEModel::JoinedByAlias(const std::string& name) const {
  for (const TQBEJoinedColumn& column : joined_)
    if (SameText(column.Alias, name)) return &column;
  return nullptr;
}

// Qualifies a name with the trimmed head table, so "ME002" on table T gives "T.ME002"; with no
// table, the bare name is returned.
std::string TQBEModel::HeadColumn(const std::string& name) const {
  const std::string table = Trim(context_.HeadTable);
  return table.empty() ? name : table + "." + name;
}

// Picks the SQL column a grid field filters on. Numbered names and every attachment field go to
// the head table, and a joined alias goes to its expression. Other names go to the head table only
// when joined columns exist; otherwise the empty string makes BuildDescriptors drop the field.
std::string TQBEModel::GridColumn(const std::string& fieldName) const {
  if (IsNumberedFieldName(fieldName) || IsAttach(context_.HeadTable)) return HeadColumn(fieldName);
  if (const TQBEJoinedColumn* column = JoinedByAlias(fieldName)) return column->Expression;
  if (!joined_.empty()) return HeadColumn(fieldName);
  return std::string();
}

// Makes one descriptor, in field order, per visible data field of the main data set that has a
// text or number type and a SQL column; the list is cleared first, so a repeated Init rebuilds it.
void TQBEModel::BuildDescriptors() {
  descriptors_.Clear();
  if (!context_.DataSet) return;
  for (int i = 0; i < context_.DataSet->FieldCount(); ++i) {
    const TField* field = context_.DataSet->Fields(i);
    if (field->FieldKind() != fkData || !field->Visible()) continue;
    if (QBEFieldKindOf(field->DataType()) == TQBEFieldKind::None) continue;
    const std::string column = GridColumn(field->FieldName());
    if (column.empty()) continue;
    auto info = std::make_unique<TRecordInfo>();
    info->FieldName = field->FieldName();
    info->Caption = Trim(field->DisplayLabel());
    info->DataType = field->DataType();
    info->SqlColumn = column;
    info->DateKind = DateKindOf(field);
    info->EditMask = DateMask(info->DateKind);
    ApplyControls(*info, context_.ControlTypes, context_.ValueLists);
    descriptors_.Add(std::move(info));
  }
}

// A control-type line of the form "FIELD;CheckBox;checked;unchecked" makes the field a check box
// without a mask, and empty or missing values keep the current checked and unchecked values. Lines
// for other fields or other controls are skipped.
void TQBEModel::ApplyControls(TRecordInfo& info, const std::vector<std::string>& controlTypes,
                              const std::vector<std::pair<std::string, std::vector<std::string>>>& valueLists) {
  for (const std::string& line : controlTypes) {
    const std::vector<std::string> parts = SplitString(line, ';');
    if (parts.size() < 2 || !SameText(Trim(parts[0]), info.FieldName) || !SameText(Trim(parts[1]), "CheckBox"))
      continue;
    info.CheckBox = true;
    info.EditMask.clear();
    if (parts.size() > 2 && !Trim(parts[2]).empty()) info.CheckedValue = Trim(parts[2]);
    if (parts.size() > 3 && !Trim(parts[3]).empty()) info.UncheckedValue = Trim(parts[3]);
  }
  for (const auto& [name, lines] : valueLists)  // the last list of the field wins
    if (SameText(name, info.FieldName) && !lines.empty()) info.ValueList = lines;
}

// Builds a descriptor for one entry of the advanced list, or of the detail list when detail is
// set; an index out of range gives an empty descriptor.
TRecordInfo TQBEModel::EntryEditor(int entry, bool detail) const {
  const std::vector<TQBEFieldEntry>& fields = detail ? detail_ : advanced_;
  TRecordInfo info;
  if (entry < 0 || entry >= static_cast<int>(fields.size())) return info;
  const TQBEFieldEntry& field = fields[static_cast<size_t>(entry)];
  info.FieldName = field.FieldName;
  info.Caption = Trim(field.Caption);
  info.DataType = field.DataType;
  info.SqlColumn = field.Column;
  // The audit dates are typed in their stored form, without a mask.
  const bool stamp = SameText(field.FieldName, "CREATE_DATE") || SameText(field.FieldName, "MODI_DATE");
  info.DateKind = stamp ? TQBEDateKind::None : field.DateKind;
  info.EditMask = DateMask(info.DateKind);
  ApplyControls(info, detail ? context_.DetailControlTypes : context_.ControlTypes,
                detail ? context_.DetailValueLists : context_.ValueLists);
  return info;
}

// Builds the advanced or detail field list. Visible numbered fields and the attachment table's
// named fields keep the table-qualified column. Other visible fields are kept only when joined
// columns exist, and an alias matching the field name replaces target and column with its
// expression.
std::vector<TQBEFieldEntry> TQBEModel::BuildFieldList(TDataSet* dataSet, const std::string& table,
                                                      const std::vector<TQBEJoinedColumn>& joined) const {
  std::vector<TQBEFieldEntry> main, tail;
  if (!dataSet) return main;
  const bool attach = IsAttach(table);
  const std::string qualifier = Trim(table).empty() ? std::string() : Trim(table) + ".";
  for (int i = 0; i < dataSet->FieldCount(); ++i) {
    const TField* field = dataSet->Fields(i);
    if (field->FieldKind() != fkData) continue;
    const std::string& name = field->FieldName();
    TQBEFieldEntry entry;
    entry.FieldName = name;
    // Captions are padded to context_.CaptionWidth characters.
    entry.Caption = PadRight(field->DisplayLabel(), context_.CaptionWidth);
    entry.Target = name;
    entry.Column = qualifier + name;
    entry.DataType = field->DataType();
    entry.DateKind = DateKindOf(field);
    // Audit fields are kept whether visible or not.
    if (knl::IsAuditFieldName(name)) {
      entry.Audit = true;
      tail.push_back(entry);
      continue;
    }
    const bool attachField = attach && std::any_of(std::begin(kAttachFields), std::end(kAttachFields),
                                                   [&](const char* f) { return SameText(f, name); });
    if ((IsNumberedFieldName(name) && field->Visible()) || attachField) {
      main.push_back(entry);
      continue;
    }
    if (!field->Visible() || joined.empty()) continue;
    for (const TQBEJoinedColumn& column : joined) {
      if (!SameText(column.Alias, name)) continue;
      entry.Target = entry.Column = column.Expression;
      entry.Joined = true;
      break;
    }
    main.push_back(entry);
  }
  // Audit entries follow all the others, in their field order.
  main.insert(main.end(), tail.begin(), tail.end());
  return main;
}
