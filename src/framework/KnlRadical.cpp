/*
 * Implements the shared data rules as stateless functions: audit field names and FLAG mark
 * arithmetic, then SQL key conditions built from a dataset's current record. BuildKeyCondition
 * splits the field and alias lists with SplitNames, matches them by position and writes each value
 * through SqlLiteral.
 */
#include "framework/KnlRadical.h"

#include <cmath>

#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"
#include "text/LibStrs.h"

namespace knl {

// ---- Audit fields and FLAG ---------------------------------------------------

const std::vector<std::string>& AuditFieldNames() {
  // A function-local static, built once on the first call and returned by reference.
  static const std::vector<std::string> names = {"COMPANY", "CREATOR",   "USR_GROUP", "CREATE_DATE",
                                                 "MODIFIER", "MODI_DATE", "FLAG"};
  return names;
}

bool IsAuditFieldName(std::string_view name) {
  for (const auto& n : AuditFieldNames())
    if (SameText(n, name)) return true;
  return false;
}

// Example: value 5 gives mark -6, and FlagValueOfMark(-6) gives 5 again; value 0 gives -1.
int FlagMark(int value) { return -value - 1; }

int FlagValueOfMark(int flag) { return flag < 0 ? -flag - 1 : flag; }

// Example: 41 gives 42, and 999 gives 0.
int NextFlag(int value) { return (value + 1) % 1000; }

int FlagOf(const TField* flag) {
  if (!flag || flag->IsNull()) return 0;
  const Variant v = flag->Value();
  if (v.IsNumeric()) {
    const double d = v.AsDouble();
    // A number that is not finite, or outside ±2e9, reads as 0 instead of overflowing int;
    // fractions are cut towards zero.
    return std::isfinite(d) && std::fabs(d) < 2e9 ? static_cast<int>(d) : 0;
  }
  // Text is trimmed and read as an integer, giving 0 when it is not one.
  return StrToIntDef(Trim(flag->AsString()), 0);
}

// ---- Key conditions ------------------------------------------------------------

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> parts;
  if (list.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    // Each comma adds one more item, so "A,,B" yields "A", "", "B", and a trailing comma yields an
    // empty last item.
    parts.push_back(Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

namespace {

bool IsNumberType(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SqlLiteral(const TField* field) {
  if (field->IsNull()) return "NULL";
  switch (field->DataType()) {
    // Date and time types are handled before the number check, each with its own fixed pattern.
    case ftDate: return QuotedStr(FormatDateTime("yyyy-mm-dd", field->AsDateTime()));
    case ftTime: return QuotedStr(FormatDateTime("hh:nn:ss", field->AsDateTime()));
    case ftDateTime: return QuotedStr(FormatDateTime("yyyy-mm-dd hh:nn:ss", field->AsDateTime()));
    default: break;
  }
  // The stored value, not the shown text: display handlers must not reach SQL.
  if (IsNumberType(field->DataType())) return field->AsString();
  return QuotedStr(field->AsString());
}

std::string BuildKeyCondition(const TDataSet* dataSet, const std::string& fieldList, const std::string& prefix,
                              const std::string& aliasList) {
  std::string condition;
  if (!dataSet) return condition;
  const std::vector<std::string> names = SplitNames(fieldList);
  const std::vector<std::string> aliases = SplitNames(aliasList.empty() ? fieldList : aliasList);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    // Only the part after the last dot names the dataset field, e.g. "a.MB001" looks up MB001.
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    const TField* field = name.empty() ? nullptr : dataSet->FindField(name);
    if (!field) continue;  // its alias is passed over with it
    // Aliases are matched by position; a missing or empty alias falls back to the field name.
    std::string alias = i < aliases.size() ? aliases[i] : std::string();
    if (alias.empty()) alias = name;
    std::string columnPrefix = prefix;
    // An alias with a dot overrides the default prefix; e.g. "b.ME001" writes b.ME001 whatever
    // prefix is.
    if (size_t dot = alias.find('.'); dot != std::string::npos) {
      columnPrefix = alias.substr(0, dot);
      alias = alias.substr(dot + 1);
    }
    const std::string column = columnPrefix.empty() ? alias : columnPrefix + "." + alias;
    if (!condition.empty()) condition += " and ";
    // Example: MB001 holding X with prefix "a", and ME002 null, give "a.MB001='X' and a.ME002 IS
    // NULL".
    condition += field->IsNull() ? column + " IS NULL" : column + "=" + SqlLiteral(field);
  }
  return condition;
}

}  // namespace knl
