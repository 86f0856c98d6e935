/*
 * Serves one provider's query to clients in packets and passes their change logs on to the apply
 * code. DataRequest checks the client's condition and order and stores them. BuildSql combines
 * them with the fixed condition, the base limits and the colour CASE columns into one
 * parameterised statement. Open runs that statement through the session's storage and builds the
 * packet metadata. GetRecords then pages through the cursor, holding back one row to tell whether
 * more remain. SetFixedCondition and DataRequest drop the cursor, so the next GetRecords reopens
 * it, and RecordCount builds a counting form of the same statement.
 */
#include "appserver/Providers.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "appserver/ProviderApply.h"
#include "appserver/SqlText.h"
#include "platform/sys/SysUtils.h"
#include "platform/xml/XmlDom.h"

namespace appserver {
namespace {

// Tracks quote state and parenthesis depth over the upper-cased text, so a WHERE inside a literal
// or a sub-query does not count. For example, "SELECT (SELECT B FROM U WHERE X) FROM T" gives
// false, because that WHERE sits at depth 1. BuildSql uses the answer to choose between WHERE and
// AND.
bool HasTopLevelWhere(const std::string& sql) {
  std::string upper = UpperCase(sql);
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < upper.size(); ++i) {
    char c = upper[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // A letter or digit on either side rejects the match, so NOWHERE and WHEREVER are not taken
    // for the keyword.
    if (depth == 0 && upper.compare(i, 5, "WHERE") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(upper[i - 1]))) &&
        (i + 5 >= upper.size() || !std::isalnum(static_cast<unsigned char>(upper[i + 5]))))
      return true;
  }
  return false;
}

// Whether an SQL text names one of the aliases as a qualifier ("ALIAS.").
// The texts the server builds carry their values as parameters, so no
// literal can look like one.
bool NamesAlias(const std::string& sql, const std::vector<std::string>& aliases) {
  const std::string upper = UpperCase(sql);
  // Aliases are searched as given in the upper-cased text, so only upper-case aliases can match. A
  // letter, digit, '_' or '$' before the match rejects it: with alias "T", "XT." is not a hit but
  // "(T." is.
  for (const std::string& alias : aliases)
    for (size_t at = upper.find(alias + "."); at != std::string::npos; at = upper.find(alias + ".", at + 1))
      if (at == 0 || !(std::isalnum(static_cast<unsigned char>(upper[at - 1])) || upper[at - 1] == '_' ||
                       upper[at - 1] == '$'))
        return true;
  return false;
}

// The select list's "SOURCE ALIAS" items: alias (upper case) to the source
// expression as written.
std::map<std::string, std::pair<std::string, std::string>> SelectAliases(const std::string& select) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::string upper = UpperCase(select);
  // Takes the list between the first SELECT and the first " FROM "; without either, the map is
  // empty.
  size_t start = upper.find("SELECT");
  size_t from = upper.find(" FROM ");
  if (start == std::string::npos || from == std::string::npos) return out;
  std::string list = select.substr(start + 6, from - start - 6);
  std::vector<std::string> items;
  int depth = 0;
  std::string current;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Splits only on commas at depth 0, so an item such as COALESCE(A, B) X stays whole.
    if (c == ',' && depth == 0) {
      items.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  items.push_back(current);
  for (auto& item : items) {
    std::vector<std::string> words;
    std::string word;
    for (char c : Trim(item) + " ") {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    // An item of one word has no alias and is left out.
    if (words.size() < 2) continue;
    // The last word is the alias and the first word the source, so "I.MB002 AS NAME" maps NAME to
    // table I, column MB002; an unqualified source gives an empty table.
    std::string alias = words.back();
    std::string source = words.front();
    size_t dot = source.rfind('.');
    std::string table = dot == std::string::npos ? "" : source.substr(0, dot);
    std::string column = dot == std::string::npos ? source : source.substr(dot + 1);
    // A "$$" prefix on the qualifier is removed: "$$INVMB.MB002 N" gives table INVMB.
    if (!table.empty() && table.starts_with("$$")) table = table.substr(2);
    out[UpperCase(alias)] = {table, column};
  }
  return out;
}

// Any value outside the four listed types falls through to ftString.
TFieldType FieldTypeOf(ColumnType type) {
  switch (type) {
    case ColumnType::Text:
      return ftString;
    case ColumnType::Memo:
      return ftMemo;
    case ColumnType::Integer:
      return ftInteger;
    case ColumnType::Float:
      return ftFloat;
  }
  return ftString;
}

}  // namespace

bool HidesCostFields(const ProviderDef& def, const TServerSession& session) {
  // 'R' shows them read-only: only users without any cost right lose them.
  return def.programRights && !def.costFields.empty() && session.Rights().CostFields() == 'N';
}

// Each limit whose column the table has adds "alias.COLUMN IN (?, ...)" with one parameter per
// value; a limit on an unknown column is skipped. With alias I, limits MB005 {A, B} and MB004 {}
// give "I.MB005 IN (?, ?) AND 1 = 0" with parameters A, B.
BoundSql BaseLimitCondition(const std::vector<TBaseLimit>& limits, const TableDef& table, const std::string& alias) {
  BoundSql out;
  for (const auto& limit : limits) {
    const ColumnDef* column = table.Find(limit.column);
    if (!column) continue;
    std::string marks;
    for (const auto& value : limit.values) {
      marks += std::string(marks.empty() ? "" : ", ") + "?";
      out.params.emplace_back(value);
    }
    out.sql += std::string(out.sql.empty() ? "" : " AND ") +
               (marks.empty() ? "1 = 0" : alias + "." + column->name + " IN (" + marks + ")");
  }
  return out;
}

TTableProvider::TTableProvider(TServerSession& session, ProviderDef def)
    : session_(session), def_(std::move(def)) {}

TTableProvider::~TTableProvider() = default;

// Dropping the cursor makes the next GetRecords call Open, which builds the SQL again with the new
// condition.
void TTableProvider::SetFixedCondition(const std::string& condition, std::vector<Variant> params) {
  def_.fixedCondition = condition;
  def_.fixedParams = std::move(params);
  cursor_.reset();
  exhausted_ = true;
}

void TTableProvider::DataRequest(const Variant& data) {
  std::string condition, order;
  DecodeDataRequest(data, condition, order);
  condition = Trim(condition);
  // "ALL", in any case, means no client condition.
  if (UpperCase(condition) == "ALL") condition.clear();
  // Parsed and written back here: what runs later is what was checked now.
  SqlScope scope = Scope();
  BoundSql checked = ParseCondition(condition, scope, session_.Storage().Dialect());
  std::string checkedOrder = ParseOrder(order, scope);
  // Both parses run before anything is stored, so if either throws, the previous condition and
  // order stay in force.
  condition_ = std::move(checked);
  order_ = checkedOrder;
  cursor_.reset();
  exhausted_ = true;
}

// Conditions, orders and colour rules are all checked against this scope; hidden cost columns are
// added only when HidesCostFields holds, so no condition or order may name them.
SqlScope TTableProvider::Scope() const {
  SqlScope scope = ScopeOfSelect(def_.select);
  scope.detailTable = def_.detailTable;
  scope.detailJoins = def_.detailJoins;
  scope.company = session_.Company();
  if (def_.table && HidesCostFields(def_, session_))
    for (const auto& name : def_.costFields) scope.hidden.push_back({def_.table, name});
  return scope;
}

std::vector<ColorColumn> ColorColumnsOf(const std::string& xml) {
  std::vector<ColorColumn> columns;
  if (Trim(xml).empty()) return columns;
  try {
    TXmlDocument document;
    document.LoadXML(xml);
    const TXmlNodeList components =
        document.DocumentElement().SelectNodes("//colormanager/head/component[@enable=\"Y\"]");
    for (int i = 0; i < components.Count(); ++i) {
      ColorColumn column;
      column.name = components.Item(i).GetAttribute("name");
      const TXmlNodeList conditions = components.Item(i).SelectNodes("condition");
      for (int c = 0; c < conditions.Count(); ++c) {
        const TXmlNode condition = conditions.Item(c);
        std::string info = "bkcolor=" + condition.GetAttribute("bkcolor") + ";colorx=" + condition.GetAttribute("colorx");
        // The caption goes along as the row's hint (";" would end it early).
        std::string caption = condition.GetAttribute("msg");
        std::replace(caption.begin(), caption.end(), ';', ',');
        if (!caption.empty()) info += ";msg=" + caption;
        column.rules.push_back({condition.GetAttribute("value"), info});
      }
      // The name becomes a column alias in BuildSql, so it must be non-empty and made only of
      // letters, digits and '_'. A component without rules is also dropped.
      bool plainName = !column.name.empty();
      for (char ch : column.name) plainName = plainName && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
      if (plainName && !column.rules.empty()) columns.push_back(std::move(column));
    }
  } catch (const std::exception&) {
    // Any exception while loading or reading discards every column found so far, not just the bad
    // component.
    columns.clear();
  }
  return columns;
}

// Parameters are appended in the order their "?" marks appear: colour cases (in the select list),
// fixed condition, base limits, client condition.
std::string TTableProvider::BuildSql(bool forCount, std::vector<Variant>& params) const {
  SqlDialect dialect = session_.Storage().Dialect();
  std::string sql = TranslateSql(def_.select, dialect);
  // Colour columns are added only to the data query, and only when the translated text begins with
  // "SELECT ".
  if (!forCount && !def_.colorColumns.empty() && sql.size() > 7 && SameText(sql.substr(0, 7), "SELECT ")) {
    // Each colour column is a CASE of its rules, checked as a client's
    // condition would be; a rule that does not pass is left out.
    std::string cases;
    std::vector<Variant> caseParams;
    const SqlScope scope = Scope();
    for (const auto& column : def_.colorColumns) {
      std::string when;
      for (const auto& rule : column.rules) {
        try {
          BoundSql checked = ParseCondition(rule.condition, scope, dialect);
          // A rule that parses to nothing is skipped, as is one that throws.
          if (Trim(checked.sql).empty()) continue;
          when += " WHEN (" + checked.sql + ") THEN ?";
          caseParams.insert(caseParams.end(), checked.params.begin(), checked.params.end());
          // Each WHEN supplies its condition's parameters and then the info text for its THEN.
          caseParams.push_back(Variant(rule.info));
        } catch (const std::exception&) {
        }
      }
      // A column with no usable rule becomes "'' AS name"; otherwise it becomes, for example,
      // "CASE WHEN (ME003 > ?) THEN ? ELSE '' END AS C1, ".
      cases += (when.empty() ? std::string("''") : "CASE" + when + " ELSE '' END") + " AS " + column.name + ", ";
    }
    // The trailing ", " of the cases joins them to the original select list.
    sql = "SELECT " + cases + sql.substr(7);
    params.insert(params.end(), caseParams.begin(), caseParams.end());
  }
  std::vector<std::string> conditions;
  if (!def_.fixedCondition.empty()) {
    conditions.push_back(def_.fixedCondition);
    params.insert(params.end(), def_.fixedParams.begin(), def_.fixedParams.end());
  }
  if (def_.table) {
    // Columns of the provider's table under the name the select gives it.
    std::string alias = def_.table->name;
    // The last source that reads the provider's table supplies the alias; without one, the table
    // name is used.
    for (const auto& source : ScopeOfSelect(def_.select).sources)
      if (source.table == def_.table) alias = source.alias;
    BoundSql limited = BaseLimitCondition(def_.baseLimits, *def_.table, alias);
    if (!limited.sql.empty()) {
      conditions.push_back(limited.sql);
      params.insert(params.end(), limited.params.begin(), limited.params.end());
    }
  }
  if (!condition_.sql.empty()) {
    conditions.push_back(condition_.sql);
    params.insert(params.end(), condition_.params.begin(), condition_.params.end());
  }
  // The first added condition opens with WHERE unless the select already has a top-level one; each
  // condition is parenthesised so its OR terms stay inside it.
  bool where = HasTopLevelWhere(sql);
  for (const auto& c : conditions) {
    sql += where ? " AND (" : " WHERE (";
    sql += c + ")";
    where = true;
  }
  // The client's order, then the keys not in it: a stable order for paging.
  std::string order = order_;
  std::vector<std::string> named;
  {
    std::string item;
    // Collects bare column names from the order: "I.MB001 DESC, MB002" gives MB001 and MB002.
    for (char c : order + ",") {
      if (c == ',') {
        std::string name = UpperCase(Trim(item));
        size_t space = name.find(' ');
        if (space != std::string::npos) name = name.substr(0, space);
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name = name.substr(dot + 1);
        if (!name.empty()) named.push_back(name);
        item.clear();
      } else {
        item += c;
      }
    }
  }
  if (def_.table) {
    for (const auto& key : def_.table->keys) {
      // Only keys the client did not name are appended. With order "MB002 DESC" and key MB001, the
      // result is "MB002 DESC, INVMB.MB001".
      if (std::find(named.begin(), named.end(), UpperCase(key)) != named.end()) continue;
      if (!order.empty()) order += ", ";
      order += def_.table->name + "." + key;
    }
  }
  if (forCount) {
    // The main table alone when the joins cannot change the count and no
    // condition reads a joined table: the engines do not drop such joins
    // from a count themselves.
    std::vector<std::string> joined;
    const std::string mainFrom = MainTableOfCount(def_.select, joined);
    // (A row limit counts the first rows of the order, which may name the
    // select's own columns: that count keeps the select.)
    bool mainOnly = !mainFrom.empty() && !joined.empty() && !(def_.useTopRow && session_.TopRow() > 0);
    // A condition that names any joined alias keeps the full select for the count.
    for (const auto& c : conditions) mainOnly = mainOnly && !NamesAlias(c, joined);
    if (mainOnly) {
      std::string counted = "SELECT COUNT(*) " + mainFrom;
      // The parameters already match these conditions, because colour parameters are added only
      // when forCount is false.
      for (size_t k = 0; k < conditions.size(); ++k) counted += (k ? " AND (" : " WHERE (") + conditions[k] + ")";
      return counted;
    }
    std::string counted = sql;
    // With a row limit, the same order and LIMIT are applied inside the sub-query, so the count
    // covers the rows the data query would return.
    if (def_.useTopRow && session_.TopRow() > 0) {
      if (!order.empty()) counted += " ORDER BY " + order;
      counted += " LIMIT " + std::to_string(session_.TopRow());
    }
    return "SELECT COUNT(*) FROM (" + counted + ") q";
  }
  if (!order.empty()) sql += " ORDER BY " + order;
  if (def_.useTopRow && session_.TopRow() > 0) sql += " LIMIT " + std::to_string(session_.TopRow());
  return sql;
}

TPacketMetaData TTableProvider::MetaData(const std::vector<std::string>& columns) const {
  auto aliases = SelectAliases(def_.select);
  TPacketMetaData fields;
  for (const auto& column : columns) {
    // The table's own columns keep their defined type and size, and keys are marked pfKey and
    // pfRequired.
    const ColumnDef* own = def_.table ? def_.table->Find(column) : nullptr;
    if (own) {
      bool key = std::any_of(def_.table->keys.begin(), def_.table->keys.end(),
                             [&](const std::string& k) { return UpperCase(k) == UpperCase(column); });
      fields.push_back(PacketField(own->name, FieldTypeOf(own->type), own->type == ColumnType::Text ? own->size : 0,
                                   key ? pfKey | pfRequired : 0));
      continue;
    }
    // A joined column: typed after its source when known; never written.
    auto alias = aliases.find(UpperCase(column));
    std::string name = UpperCase(column);
    TFieldType type = ftString;
    int size = 255;
    if (alias != aliases.end()) {
      // An alias whose source table or column is unknown stays a 255-character string; a non-text
      // source gets size 0.
      const TableDef* source = alias->second.first.empty() ? nullptr : FindTable(alias->second.first);
      const ColumnDef* c = source ? source->Find(alias->second.second) : nullptr;
      if (c) {
        type = FieldTypeOf(c->type);
        size = c->type == ColumnType::Text ? c->size : 0;
      }
    }
    fields.push_back(PacketField(name, type, type == ftString ? size : 0, pfReadOnly));
  }
  return fields;
}

void TTableProvider::Open() {
  std::vector<Variant> params;
  std::string sql = BuildSql(false, params);
  // The old cursor is released before the new one opens.
  cursor_.reset();
  cursor_ = session_.Storage().OpenCursor(sql, params);
  meta_ = MetaData(cursor_->Columns());
  hiddenFields_.clear();
  if (HidesCostFields(def_, session_)) {
    // Hidden fields are matched to cost fields by packet field name, ignoring case.
    for (size_t f = 0; f < meta_.size(); ++f)
      if (std::any_of(def_.costFields.begin(), def_.costFields.end(),
                      [&](const std::string& name) { return SameText(name, meta_[f].Name); }))
        hiddenFields_.push_back(f);
  }
  lookahead_.reset();
  exhausted_ = false;
}

// A negative count fetches all rows, zero fetches none and only reports whether more remain, and a
// positive count returns at most that many.
Variant TTableProvider::GetRecords(int count, int options) {
  if ((options & grReset) || !cursor_) Open();
  std::vector<Row> rows;
  // The row held back by the previous call goes out first.
  if (lookahead_ && count != 0) {
    rows.push_back(std::move(*lookahead_));
    lookahead_.reset();
  }
  if (!exhausted_ && count != 0) {
    if (count < 0) {
      // Fetches in batches of 4096 until Fetch returns false.
      while (cursor_->Fetch(4096, rows)) {
      }
      exhausted_ = true;
    } else if (static_cast<int>(rows.size()) < count) {
      // One row more than asked tells whether more are waiting.
      size_t want = static_cast<size_t>(count) - rows.size() + 1;
      if (!cursor_->Fetch(want, rows)) exhausted_ = true;
    }
  }
  if (count > 0 && static_cast<int>(rows.size()) > count) {
    // The surplus row is kept for the next call instead of being sent.
    lookahead_ = std::move(rows.back());
    rows.pop_back();
  }
  bool more = lookahead_.has_value() || (!exhausted_ && count != 0);
  // With a count of zero, a held row alone does not decide the answer; only the cursor's state
  // does.
  if (count == 0) more = !exhausted_;
  std::vector<Variant> packetRows;
  packetRows.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    Row& row = rows[r];
    for (size_t f : hiddenFields_)
      if (f < row.size()) row[f] = Variant::Null();
    for (size_t f = 0; f < row.size() && f < meta_.size(); ++f) {
      // Numbers of text columns and whole numbers of float columns come back as the field's type.
      const TPacketField& field = meta_[f];
      Variant& v = row[f];
      if (v.IsNull()) continue;
      try {
        if (field.DataType == ftFloat && v.Type() != VarType::Double) v = Variant(v.AsDouble());
        else if (field.DataType == ftString && !v.IsText()) v = Variant(v.AsString());
        else if (field.DataType == ftMemo && !v.IsText()) v = Variant(v.AsString());
      } catch (const EVariantError&) {
        // A stored value of another type (SQLite keeps what it was given)
        // travels as it is; the reader reports it.
      }
    }
    packetRows.push_back(Variant::ArrayOf(std::move(row)));
  }
  // Each row travels as an array inside the packet, and more tells the client whether another call
  // can return rows.
  return EncodeDataPacket(meta_, Variant::ArrayOf(std::move(packetRows)), more);
}

int64_t TTableProvider::RecordCount() {
  std::vector<Variant> params;
  std::string sql = BuildSql(true, params);
  // The count query returns one row with one cell.
  return session_.Storage().QueryReadOnly(sql, params).rows.at(0).at(0).AsInt64();
}

Variant TTableProvider::ApplyUpdates(const Variant& deltaData, int maxErrors) {
  TDelta delta = DecodeDelta(deltaData);
  // Every row is refused with kRowNotAllowed when the provider is read-only or has no table to
  // write to.
  if (!def_.writable || def_.table == nullptr)
    return EncodeApplyResult(TProviderApply::RefuseAll(delta, kRowNotAllowed, "This data cannot be changed"));
  // Otherwise TProviderApply receives the session, the definition and the decoded delta, and its
  // result is encoded for the client.
  return EncodeApplyResult(TProviderApply(session_, def_, std::move(delta)).Run(maxErrors));
}

}  // namespace appserver
