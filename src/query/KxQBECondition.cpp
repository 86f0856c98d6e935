// KxQBE: the conditions of the query model: grid rows, the advanced page's
// Add, the detail sub-query, the sort text and the result.
#include <algorithm>

#include "framework/RadicalCD.h"
#include "platform/sys/SysUtils.h"
#include "platform/variant/Variant.h"
#include "query/KxQBE.h"
#include "text/LibStrs.h"

namespace {

// The audit date fields hold a date and a time ("yyyymmddhhnnsszzz"): a
// condition compares their date part.
bool IsStampField(const std::string& name) { return SameText(name, "CREATE_DATE") || SameText(name, "MODI_DATE"); }

// Takes the first eight characters, the yyyymmdd part of an audit stamp, so the stamp can be
// compared with a stored date of the same width.
std::string DatePart(const std::string& column) { return "SUBSTRING(" + column + " ,1,8 )"; }

// Pairs a refusal reason with the language-package key that LangText looks up and the built-in
// text used when there is no package text.
struct TRefusalText {
  TQBERefusal reason;
  const char* key;
  const char* text;  // %s: the field's caption (where there is one), then the text concerned
};
// Refuse scans this table for the reason and uses the first match.
const TRefusalText kRefusalTexts[] = {
    {TQBERefusal::Operator, "sQbeBadOperator", "操作符“%s”不可用"},
    {TQBERefusal::NoOperator, "sQbeNoOperator", "请为查询字段“%s”选择操作符"},
    {TQBERefusal::Connective, "sQbeBadConnective", "条件关系“%s”不可用，只能是 AND 或 OR"},
    {TQBERefusal::Number, "sQbeBadNumber", "%s：“%s”不是数字"},
    {TQBERefusal::Date, "sQbeBadDate", "%s：“%s”不是有效的日期"},
    {TQBERefusal::YearMonth, "sQbeBadYearMonth", "%s：“%s”不是有效的年月"},
    {TQBERefusal::Year, "sQbeBadYear", "%s：“%s”不是有效的年份"},
    {TQBERefusal::SortField, "sQbeBadSortField", "排序字段“%s”不在可选字段中"},
    {TQBERefusal::NoValue, "sQbeNoValue", "请输入条件值"},
    {TQBERefusal::NoField, "sQbeNoField", "请选择查询字段"},
};

// True for an empty text as well, so callers check length or blankness first.
bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The connective as SQL: AND or OR (empty: AND); empty for anything else.
std::string ConnectiveCode(const std::string& text) {
  // Case and surrounding blanks do not matter: " or " gives "OR".
  const std::string typed = UpperCase(Trim(text));
  if (typed.empty()) return "AND";
  return typed == "AND" || typed == "OR" ? typed : std::string();
}

// Any kind other than Date and YearMonth maps to the Year refusal.
TQBERefusal DateRefusal(TQBEDateKind kind) {
  return kind == TQBEDateKind::Date ? TQBERefusal::Date
         : kind == TQBEDateKind::YearMonth ? TQBERefusal::YearMonth
                                           : TQBERefusal::Year;
}

// Whether digits are the stored form of their kind: "yyyymmdd" a date of
// 1753..9999, "yyyymm" with a month 1..12, "yyyy"; all from 1753.
bool StoredFormValid(TQBEDateKind kind, const std::string& digits) {
  // The comparisons with "175301" and "1753" are text comparisons. They order correctly only
  // because the length is checked first, so both sides have the same number of digits. Callers
  // reach this only with all-digit text.
  switch (kind) {
    case TQBEDateKind::Date: return digits.size() == 8 && IsValidYmd(digits);
    case TQBEDateKind::YearMonth: {
      // The month is the last two digits. Six digits ending in 13 pass the lower bound but are
      // refused here.
      if (digits.size() != 6 || digits < "175301") return false;
      const int month = StrToIntDef(digits.substr(4, 2), 0);
      return month >= 1 && month <= 12;
    }
    case TQBEDateKind::Year: return digits.size() == 4 && digits >= "1753";
    default: return true;
  }
}

}  // namespace

// With LangText unset, every message uses the built-in text.
std::string TQBEModel::Text(const char* key, const char* defaultText) const {
  return LangText ? LangText(key, defaultText) : std::string(defaultText);
}

// The number and date refusals name the field's caption first and then the offending text,
// matching the two %s of their texts. Every other reason passes only the subject.
void TQBEModel::Refuse(TQBERefusal reason, const std::string& subject, const std::string& caption) const {
  for (const TRefusalText& entry : kRefusalTexts) {
    if (entry.reason != reason) continue;
    std::vector<Variant> args;
    if (reason == TQBERefusal::Number || reason == TQBERefusal::Date || reason == TQBERefusal::YearMonth ||
        reason == TQBERefusal::Year)
      args.emplace_back(caption);
    args.emplace_back(subject);
    std::string message;
    // A package text whose placeholders do not match the arguments makes FormatArgs throw
    // EConvertError. The built-in text is used in its place, so a faulty translation never hides
    // the refusal.
    try {
      message = FormatArgs(Text(entry.key, entry.text), args);
    } catch (const EConvertError&) {  // a package text whose placeholders do not fit
      message = FormatArgs(entry.text, args);
    }
    throw EQBEError(reason, subject, message);
  }
  // Reached only for a reason without a table entry. The subject then serves as the whole message.
  throw EQBEError(reason, subject, subject);
}

// A date order outside the range dt_YYYYMMDD..dt_YYYMMDD cannot be read, so no date is returned. A
// conversion result of "0", an empty result or an impossible day all count as no date.
std::string TQBEModel::DateValue(const std::string& text) const {
  if (context_.DateOrder < dt_YYYYMMDD || context_.DateOrder > dt_YYYMMDD) return std::string();
  std::string ymd;
  TextToYmd(text, context_.DateOrder, context_.DateSeparator, ymd);
  return ymd != "0" && !ymd.empty() && IsValidYmd(ymd) ? ymd : std::string();
}

// Blank input is rejected before conversion. The stored result must be six digits, no earlier than
// "175301", and have a month from 1 to 12.
std::string TQBEModel::YearMonthValue(const std::string& text) const {
  if (Trim(text).empty()) return std::string();
  const std::string ym = TdmRadical::YearMonthToStored(text, context_.DateOrder, context_.DateSeparator);
  if (ym.size() != 6 || !AllDigits(ym) || ym < "175301") return std::string();
  const int month = StrToIntDef(ym.substr(4, 2), 0);
  return month >= 1 && month <= 12 ? ym : std::string();
}

// The converted year must be exactly four digits and not below "1753".
std::string TQBEModel::YearValue(const std::string& text) const {
  const std::string year = TdmRadical::YearToStored(text, context_.DateOrder);
  return year.size() == 4 && AllDigits(year) && year >= "1753" ? year : std::string();
}

std::string TQBEModel::StoredValue(const TRecordInfo& info, const std::string& value) const {
  return StoredValue(info.DateKind, value);
}

// Non-date kinds pass through unchanged. For date kinds, empty means the text did not read as that
// kind.
std::string TQBEModel::StoredValue(TQBEDateKind kind, const std::string& value) const {
  switch (kind) {
    case TQBEDateKind::Date: return DateValue(value);
    case TQBEDateKind::YearMonth: return YearMonthValue(value);
    case TQBEDateKind::Year: return YearValue(value);
    default: return value;
  }
}

// Unlike StoredValue, an unreadable value is refused rather than returned empty. Refuse never
// returns, so QuotedStr only ever sees a valid stored form.
std::string TQBEModel::QuotedDateValue(TQBEDateKind kind, const std::string& value, const std::string& caption) const {
  const std::string stored = StoredValue(kind, value);
  if (stored.empty()) {
    Refuse(DateRefusal(kind), value, caption);
  }
  return QuotedStr(stored);
}

// ---- Condition grid -------------------------------------------------------------------

std::string TQBEModel::ListCondition(const TRecordInfo& info, const std::string& column,
                                     const std::string& value) const {
  // Each comma-separated element is trimmed and converted on its own, so one list may mix display
  // texts and stored values. For a number field, "1, 02.50" gives "1,2.5". A blank element of a
  // text field becomes '' without being mapped.
  std::string list;
  for (const std::string& part : SplitString(value, ',')) {
    const std::string element = Trim(part);
    std::string written;
    if (info.Kind() == TQBEFieldKind::Number) {
      written = QBENumberText(info.MapValue(element));
      // An element that is not a number, even after value-list mapping, refuses the whole row
      // instead of being dropped.
      if (written.empty()) Refuse(TQBERefusal::Number, element, info.Caption);
    } else if (info.DateKind != TQBEDateKind::None) {
      written = QuotedDateValue(info.DateKind, element, info.Caption);
    } else {
      written = QuotedStr(element.empty() ? element : info.MapValue(element));
    }
    list += (list.empty() ? "" : ",") + written;
  }
  return column + " IN (" + list + ")";
}

// A blank field or value yields nothing even when an operator is set. The operator checks come
// before the caption lookup, so a bad operator is refused even on a row whose caption has no
// descriptor.
std::string TQBEModel::RowCondition(const TQBERow& row) const {
  if (Trim(row.Field).empty() || Trim(row.Value).empty()) return std::string();
  if (Trim(row.Operator).empty()) Refuse(TQBERefusal::NoOperator, Trim(row.Field), std::string());
  const std::string code = operators_.CodeOf(row.Operator);
  if (code.empty()) Refuse(TQBERefusal::Operator, Trim(row.Operator), std::string());
  const TRecordInfo* info = descriptors_.FindByCaption(row.Field);
  if (!info) return std::string();
  // Audit stamps are compared by their date part, so "= yyyymmdd" matches any time on that day.
  const std::string column = IsStampField(info->FieldName) ? DatePart(info->SqlColumn) : info->SqlColumn;
  // IN is handled before mapping because the list is split first and each element is mapped
  // separately.
  if (code == "IN") return ListCondition(*info, column, row.Value);

  // The display text is mapped to its stored value, then date kinds are converted to stored form.
  // A single value that does not read makes the row yield nothing, whereas an IN list refuses.
  std::string value = info->MapValue(row.Value);
  value = StoredValue(*info, value);
  if (Trim(value).empty()) return std::string();
  if (info->Kind() == TQBEFieldKind::Number) {
    value = QBENumberText(value);
    if (value.empty()) return std::string();
  }
  // The value is quoted with its quotes doubled, and % is added on the chosen side. For example,
  // LLIKE with AB gives "like 'AB%'". LIKE takes the user's text as the whole pattern.
  if (code == "LLIKE") return column + " like " + QuotedStr(value + "%");
  if (code == "RLIKE") return column + " like " + QuotedStr("%" + value);
  if (code == "ILIKE") return column + " like " + QuotedStr("%" + value + "%");
  if (code == "LIKE") return column + " like " + QuotedStr(value);
  // The comparison codes are written as they are. Numbers go unquoted in their normalised form, so
  // ">=" with "007.50" gives "COL >= 7.5". All other values are quoted.
  return column + " " + code + " " + (info->Kind() == TQBEFieldKind::Number ? value : QuotedStr(value));
}

bool TQBEModel::ValueKeyAccepted(const std::string& field, const std::string& op, const std::string& text,
                                 int selStart, int selLength, char key) const {
  // Only plain number cells are filtered. A caption without a descriptor, a value list or a check
  // box accepts any key, since such cells hold display texts.
  const TRecordInfo* info = descriptors_.FindByCaption(field);
  if (!info || info->Kind() != TQBEFieldKind::Number || !info->ValueList.empty() || info->CheckBox) return true;
  // With IN the cell holds a list, so commas and blanks are allowed too.
  return QBENumberKeyAccepted(text, selStart, selLength, key, operators_.CodeOf(op) == "IN");
}

std::string TQBEModel::GridCondition(const std::vector<TQBERow>& rows) const {
  // pending holds the connective of the previous contributing row. Each connective therefore joins
  // its row to the next row that yields a condition, and the last one is never written. Rows
  // yielding nothing are skipped along with their connectives. Rows A AND, B OR, C give " (A) AND
  // (B) OR (C) ".
  std::string text, pending;
  for (const TQBERow& row : rows) {
    const std::string condition = RowCondition(row);
    if (condition.empty()) continue;
    const std::string connective = ConnectiveCode(row.Connective);
    // The connective is checked for every contributing row, the last one included, even though its
    // connective is dropped.
    if (connective.empty()) Refuse(TQBERefusal::Connective, Trim(row.Connective), std::string());
    text += pending + " (" + condition + ") ";
    pending = connective;
  }
  return text;
}

// ---- Advanced page --------------------------------------------------------------------

std::string TQBEModel::AdvancedLine(int entry, int operatorIndex, const std::string& value,
                                    const std::string& connective, bool memoHasLines) const {
  return LineFor(advanced_, entry, operatorIndex, value, connective, memoHasLines);
}

std::string TQBEModel::DetailLine(int entry, int operatorIndex, const std::string& value,
                                  const std::string& connective, bool memoHasLines) const {
  return LineFor(detail_, entry, operatorIndex, value, connective, memoHasLines);
}

std::string TQBEModel::LineFor(const std::vector<TQBEFieldEntry>& fields, int entry, int operatorIndex,
                               const std::string& value, const std::string& connective, bool memoHasLines) const {
  // The field is checked first, then the value, then the operator position, so the message names
  // the first thing missing.
  if (entry < 0 || entry >= static_cast<int>(fields.size())) Refuse(TQBERefusal::NoField, "", "");
  if (Trim(value).empty()) Refuse(TQBERefusal::NoValue, "", "");
  // Indexed by operator position. The order must match qaoEqual..qaoNotEqual in
  // TQBEAdvancedOperator.
  static const char* const kOperators[] = {"=", ">=", "<=", ">", "<", "<>"};
  // The subject is the position as a number, since no display text exists for it.
  if (operatorIndex < qaoEqual || operatorIndex > qaoContains)
    Refuse(TQBERefusal::Operator, std::to_string(operatorIndex), "");
  const TQBEFieldEntry& field = fields[static_cast<size_t>(entry)];
  std::string op, written;
  switch (operatorIndex) {
    // The like positions wrap the value as it stands, with no number or date check.
    case qaoStartsWith: op = "like", written = QuotedStr(value + "%"); break;
    case qaoEndsWith: op = "like", written = QuotedStr("%" + value); break;
    case qaoContains: op = "like", written = QuotedStr("%" + value + "%"); break;
    default:
      op = kOperators[operatorIndex];
      // Audit stamps are excluded from number and date handling and are quoted as typed.
      if (QBEFieldKindOf(field.DataType) == TQBEFieldKind::Number && !IsStampField(field.FieldName)) {
        written = QBENumberText(value);
        if (written.empty()) Refuse(TQBERefusal::Number, Trim(value), Trim(field.Caption));
      } else if (field.DateKind != TQBEDateKind::None && !IsStampField(field.FieldName) && !AllDigits(Trim(value))) {
        // Dates and months typed by the date order, as the grid takes them,
        // are compared in their stored form (digits alone are that form).
        written = QuotedDateValue(field.DateKind, Trim(value), Trim(field.Caption));
      } else if (field.DateKind != TQBEDateKind::None && !IsStampField(field.FieldName)) {
        // The stored form, as the value box's field handlers give it: it
        // must be a date, year-month or year all the same.
        if (!StoredFormValid(field.DateKind, Trim(value))) Refuse(DateRefusal(field.DateKind), Trim(value), Trim(field.Caption));
        written = QuotedStr(value);
      } else {
        // Text fields and audit stamps are quoted as given.
        written = QuotedStr(value);
      }
  }
  // Only a non-joined audit stamp is cut to its date part. A joined column's expression is used as
  // it is.
  const std::string column = !field.Joined && IsStampField(field.FieldName) ? DatePart(field.Column) : field.Column;
  const std::string condition = "(" + column + " " + op + " " + written + ")";
  // The first memo line has no connective. Later lines start with two blanks and the checked code,
  // for example "  OR (T.X = 'A')".
  if (!memoHasLines) return condition;
  const std::string code = ConnectiveCode(connective);
  if (code.empty()) Refuse(TQBERefusal::Connective, Trim(connective), "");
  return "  " + code + " " + condition;
}

// The detail memo becomes a correlated count. Each head key is paired with the detail key at the
// same position, up to the shorter list, and pairs with a blank side are skipped. Keys ME001,ME002
// with MF001,MF002 give " (CSTME.ME001=CSTMF.MF001) and  (CSTME.ME002=CSTMF.MF002) and ". The
// trailing "and" is consumed by the memo's condition that follows.
std::string TQBEModel::CombinedCondition(const std::string& headMemo, const std::string& detailMemo) const {
  const std::string head = Trim(headMemo), detail = Trim(detailMemo);
  if (detail.empty()) return head;
  auto qualified = [](const std::string& table, const std::string& name) {
    const std::string t = Trim(table);
    return t.empty() ? name : t + "." + name;
  };
  const std::string detailTable = Trim(context_.DetailTable);
  std::vector<std::string> headKeys = SplitString(context_.KeyFields, ',');
  std::vector<std::string> detailKeys = SplitString(context_.DetailKeyFields, ',');
  std::string joins;
  for (size_t i = 0; i < headKeys.size() && i < detailKeys.size(); ++i) {
    if (Trim(headKeys[i]).empty() || Trim(detailKeys[i]).empty()) continue;
    joins += " (" + qualified(context_.HeadTable, Trim(headKeys[i])) + "=" + qualified(detailTable, Trim(detailKeys[i])) +
             ")" + " and ";
  }
  const std::string database = Trim(context_.Database);
  // With a database the table is written as DATABASE..TABLE and aliased by its own name. The key
  // pairs and the memo can then always address it by the bare table name.
  const std::string source = database.empty() ? detailTable : database + ".." + detailTable;
  const std::string count = " select count(*) FROM " + source + " " + detailTable + context_.DetailJoin + " where " +
                            joins + " ( " + detail + " ) ";
  // A non-blank head memo is parenthesised and ANDed in front. With a blank head, only the count
  // condition remains.
  return (head.empty() ? std::string() : "(" + head + ")" + " and ") + " (" + count + ") > 0 ";
}

// Only the part after the tab is used as the target, and it must match an advanced entry's Target
// regardless of case. The SQL is written from that entry's Column, so the item's text never
// reaches the query. Detail entries are not searched.
std::string TQBEModel::SortText(const std::vector<TQBESortItem>& items) const {
  std::string text;
  for (const TQBESortItem& item : items) {
    const size_t tab = item.Text.find('\t');
    const std::string target = Trim(tab == std::string::npos ? item.Text : item.Text.substr(tab + 1));
    auto offered = std::find_if(advanced_.begin(), advanced_.end(),
                                [&](const TQBEFieldEntry& e) { return SameText(e.Target, target); });
    if (target.empty() || offered == advanced_.end()) Refuse(TQBERefusal::SortField, target, "");
    const std::string& column = offered->Column;
    text += (text.empty() ? "" : ",") + column + (item.Descending ? " desc" : " asc");
  }
  return text;
}

// ---- Result ---------------------------------------------------------------------------

TQBEResult TQBEModel::GridResult(const std::vector<TQBERow>& rows) const {
  // The grid has no sort of its own, so the key fields always order the result. The head condition
  // and the condition are the same text.
  TQBEResult result;
  result.HeadCondition = GridCondition(rows);
  result.Condition = result.HeadCondition;
  result.Sort = context_.KeyFields;
  return result;
}

TQBEResult TQBEModel::AdvancedResult(const std::string& headMemo, bool detailOn, const std::string& detailMemo,
                                     const std::vector<TQBESortItem>& sortItems) const {
  // Only with the detail switch on is the head trimmed and combined with the detail count. With it
  // off, the memo goes out untrimmed in both fields. No chosen sort falls back to the key fields.
  TQBEResult result;
  result.HeadCondition = detailOn ? Trim(headMemo) : headMemo;
  result.Condition = detailOn ? CombinedCondition(headMemo, detailMemo) : headMemo;
  result.Sort = SortText(sortItems);
  if (Trim(result.Sort).empty()) result.Sort = context_.KeyFields;
  return result;
}
