#include "appserver/HostServices.h"

#include <algorithm>
#include <cctype>

#include <map>
#include <optional>

#include "appserver/Database.h"
#include "appserver/Providers.h"
#include "appserver/Schema.h"
#include "appserver/Session.h"
#include "appserver/SqlParser.h"
#include "appserver/SqlText.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"

namespace appserver {

// What a call may read for the program it names: the base-data limits and
// the cost columns hidden from the user.
struct TReadRules {
  std::string baseLimited;  // every limit text that holds, joined by ";"
  std::vector<std::pair<const TableDef*, std::string>> hidden;
  // The tables the named program maintains (its M11, D11, H11 and F11
  // tables), when the user has a right on it; none otherwise.
  std::vector<const TableDef*> maintained;
};

struct THostDataServices::Context {
  std::string db, company, user, language;
  std::unique_ptr<IStorage> storage;
  std::map<std::string, TReadRules> rules;  // by program, "" for none
  IStorage& Db() {
    if (!storage) {
      auto opened = OpenStorage(db);
      SetSessionCompany(*opened, company);
      storage = std::move(opened);
    }
    return *storage;
  }

  // The rules of the user's rights on the program, read once. A call that
  // names no program, or one the user has no right on, gets the strictest
  // reading: the limits of every program the user has rights on hold
  // together, and every program's cost columns are hidden.
  const TReadRules& RulesFor(const std::string& program) {
    std::string p = Trim(program);
    auto found = rules.find(p);
    if (found != rules.end()) return found->second;
    IStorage& db = Db();
    QueryResult userRow = db.Query("SELECT USR_GROUP FROM PMV_USER WHERE COMPANY = ? AND USER_ID = ?", {company, user});
    std::string group = userRow.rows.empty() ? std::string() : VarToStr(userRow.rows[0][0]);
    std::optional<TProgramRights> named;
    if (!p.empty()) named = ReadProgramRights(db, company, user, group, p);
    TReadRules out;
    if (named) {
      out.baseLimited = named->baseLimited;
      for (const auto& row : db.Query("SELECT VALUE FROM PMV_PROGRAM WHERE PROGRAM_ID = ? AND NAME IN ('M11_TABLE', "
                                      "'D11_TABLE', 'H11_TABLE', 'F11_TABLE')",
                                      {p}).rows)
        if (const TableDef* table = FindTable(Trim(VarToStr(row[0])))) out.maintained.push_back(table);
    } else {
      p.clear();
      for (const auto& row : db.Query("SELECT DISTINCT PROGRAM_ID FROM PMV_RIGHT WHERE COMPANY = ? AND SUBJECT IN (?, ?)",
                                      {company, user, group}).rows)
        if (auto rights = ReadProgramRights(db, company, user, group, VarToStr(row[0])))
          out.baseLimited += (out.baseLimited.empty() ? "" : ";") + rights->baseLimited;
    }
    // Cost columns: each program's, on its main table, but those of the
    // named program when the user may see them there.
    std::map<std::string, std::pair<std::string, std::string>> definitions;  // program: table, fields
    for (const auto& row : db.Query("SELECT PROGRAM_ID, NAME, VALUE FROM PMV_PROGRAM WHERE NAME IN ('M11_TABLE', "
                                    "'COST_FIELDS')").rows) {
      auto& d = definitions[VarToStr(row[0])];
      (VarToStr(row[1]) == "M11_TABLE" ? d.first : d.second) = VarToStr(row[2]);
    }
    for (const auto& [id, d] : definitions) {
      if (named && id == p && named->record.CostFields() != 'N') continue;
      const TableDef* table = FindTable(d.first);
      if (!table) continue;
      for (const std::string& field : SplitString(d.second, ','))
        if (const ColumnDef* c = table->Find(Trim(field))) out.hidden.push_back({table, c->name});
    }
    return rules[Trim(program)] = std::move(out);
  }
};

namespace {

using Context = THostDataServices::Context;

// Rows of the company, or of the shared base data (company ''); the company's first.
constexpr const char* kOwnRows = "(COMPANY = ? OR COMPANY = '')";
constexpr const char* kOwnFirst = "CASE WHEN COMPANY = '' THEN 1 ELSE 0 END";

// The company's rows of a table and, where it has them, the shared ones.
std::string CompanyRows(const TableDef& table) { return table.sharedRows ? kOwnRows : "COMPANY = ?"; }

// A read of one table for a call: the columns, the caller's condition and
// its values, then the company's rows and the rows the rules permit; in the
// order given, the company's row before a shared one.
std::vector<Row> ReadRows(Context& c, const TReadRules& rules, const std::string& tableName, const std::string& columns,
                          const std::string& where, std::vector<Variant> params, const std::string& order = "") {
  const TableDef& table = *FindTable(tableName);
  std::string sql = "SELECT " + columns + " FROM " + table.name + " WHERE (" + where + ") AND " + CompanyRows(table);
  params.emplace_back(c.company);
  BoundSql limited = BaseLimitCondition(BaseLimitsOn(rules.baseLimited, table.name), table, table.name);
  if (!limited.sql.empty()) {
    sql += " AND " + limited.sql;
    params.insert(params.end(), limited.params.begin(), limited.params.end());
  }
  std::string sort = order;
  if (table.sharedRows) sort += std::string(sort.empty() ? "" : ", ") + kOwnFirst;
  if (!sort.empty()) sql += " ORDER BY " + sort;
  return c.Db().Query(sql, params).rows;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  for (char c : text + ",") {
    if (c == ',') {
      std::string t;
      for (char x : item)
        if (!std::isspace(static_cast<unsigned char>(x))) t += x;
      out.push_back(t);
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

Variant RowsToArray(const std::vector<Row>& rows) {
  Variant out = Variant::CreateArray(0, static_cast<int>(rows.size()) - 1);
  for (size_t i = 0; i < rows.size(); ++i) out.At(static_cast<int>(i)) = Variant::ArrayOf(rows[i]);
  return out;
}

// ---------------------------------------------------------------------------
class TCounterService : public TAutomationObject {
 public:
  explicit TCounterService(std::shared_ptr<Context> c) : c_(std::move(c)) {
    // (method, parameters, [company, database, program])
    RegisterMethod("GETCOUNTER", [this](VarArgs& a) {
      return GetCounter(VarToStr(OleArg(a, 0)), OleArg(a, 1), a.size() > 2 ? VarToStr(VarElement(OleArg(a, 2), 2)) : "");
    });
    RegisterMethod("GetSysInfo", [this](VarArgs& a) { return GetSysInfo(VarToStr(OleArg(a, 0))); });
  }
  std::string AutomationClassName() const override { return "CounterService"; }

 private:
  Variant GetCounter(const std::string& method, const Variant& params, const std::string& program) {
    std::string m = UpperCase(method);
    if (m == "SIMPLESQL")
      return SimpleSql(VarToStr(VarElement(params, 0)), VarToStr(VarElement(params, 1)), c_->RulesFor(program));
    if (m == "TRANSACTIONSQL") return TransactionSql(VarElement(params, 0));
    if (m == "GETUSERDEFINE") return GetUserDefine(params);
    if (m == "SETUSERDEFINE") return SetUserDefine(params);
    if (m == "QUERYUDFDATA") return QueryUdfData(params, c_->RulesFor(program));
    throw EOleError("The counter service has no method " + method);
  }

  // One read of the ERP tables (not the saved conditions of users), limited
  // to the company and to the rows and columns the rules permit; rows of the
  // listed columns in the listed order.
  Variant SimpleSql(const std::string& sql, const std::string& columnList, const TReadRules& rules) {
    IStorage& db = c_->Db();
    SqlReadScope reach;
    reach.hidden = rules.hidden;
    reach.rows = [&rules](const SqlSource& src) {
      return BaseLimitCondition(BaseLimitsOn(rules.baseLimited, src.table->name), *src.table, src.alias);
    };
    BoundSql read = ParseSingleRead(
        sql, [](const TableDef& t) { return t.HasAuditFields() && t.name != "DOCUS"; }, c_->company, db.Dialect(),
        reach);
    QueryResult result = db.QueryReadOnly(read.sql, read.params);
    std::vector<std::string> wanted = SplitList(columnList);
    std::vector<int> index;
    for (size_t w = 0; w < wanted.size(); ++w) {
      std::string name = UpperCase(wanted[w]);
      size_t dot = name.rfind('.');
      if (dot != std::string::npos) name = name.substr(dot + 1);
      int found = -1;
      for (size_t i = 0; i < result.columns.size(); ++i)
        if (UpperCase(result.columns[i]) == name) {
          found = static_cast<int>(i);
          break;
        }
      // An expression without a name: by position.
      if (found < 0 && w < result.columns.size()) found = static_cast<int>(w);
      index.push_back(found);
    }
    if (wanted.empty() || columnList.empty()) {
      index.clear();
      for (size_t i = 0; i < result.columns.size(); ++i) index.push_back(static_cast<int>(i));
    }
    std::vector<Row> rows;
    for (const auto& row : result.rows) {
      Row out;
      for (int i : index) out.push_back(i >= 0 ? row[i] : Variant::Null());
      rows.push_back(std::move(out));
    }
    return RowsToArray(rows);
  }

  // Statements that change data come only from the framework's attachment
  // clean-up: one DELETE on ATTACH of this company each, run together.
  Variant TransactionSql(const Variant& statements) {
    std::vector<std::string> list;
    if (statements.IsArray()) {
      for (int i = statements.LowBound(); i <= statements.HighBound(); ++i) list.push_back(VarToStr(statements.At(i)));
    } else if (!VarToStr(statements).empty()) {
      list.push_back(VarToStr(statements));
    }
    IStorage& db = c_->Db();
    std::vector<BoundSql> checked;
    for (const auto& sql : list)
      checked.push_back(ParseScopedDelete(sql, *FindTable("ATTACH"), "CompanyID", c_->company, db.Dialect()));
    InTransaction(db, [&] {
      for (const auto& statement : checked) db.Execute(statement.sql, statement.params);
    });
    return Variant(static_cast<int>(checked.size()));
  }

  // [company, user, program, name]
  Variant GetUserDefine(const Variant& p) {
    QueryResult r = c_->Db().Query(
        "SELECT VALUE FROM PMV_USERDEFINE WHERE COMPANY = ? AND USER_ID = ? AND PROGRAM_ID = ? AND NAME = ?",
        {c_->company, c_->user, VarToStr(VarElement(p, 2)), VarToStr(VarElement(p, 3))});
    return Variant(r.rows.empty() ? std::string() : VarToStr(r.rows[0][0]));
  }

  // [company, user, program, name, value]
  Variant SetUserDefine(const Variant& p) {
    IStorage& db = c_->Db();
    std::vector<Variant> key = {c_->company, c_->user, VarToStr(VarElement(p, 2)), VarToStr(VarElement(p, 3))};
    InTransaction(db, [&] {
      db.Execute("DELETE FROM PMV_USERDEFINE WHERE COMPANY = ? AND USER_ID = ? AND PROGRAM_ID = ? AND NAME = ?", key);
      InsertRow(db, "PMV_USERDEFINE",
                {{"COMPANY", key[0]}, {"USER_ID", key[1]}, {"PROGRAM_ID", key[2]}, {"NAME", key[3]},
                 {"VALUE", VarToStr(VarElement(p, 4))}});
    });
    return Variant(true);
  }

  // [definition key, "", database, "N", related values]: the value of a
  // user-defined field by its definition (ADMTL, TL013 the key, TL010 'Y').
  // TL004 says where the value comes from: 'TEXT' (quoted) is that text;
  // TABLE.COLUMN the column of the row of that table whose key fields hold
  // the related values in order. No definition or no such row: no value.
  // The source row is read as any other of the caller's reads: the company's,
  // within the base-data limits, and a hidden cost column gives no value.
  Variant QueryUdfData(const Variant& p, const TReadRules& rules) {
    IStorage& db = c_->Db();
    const std::string key = VarToStr(VarElement(p, 0));
    std::vector<Row> found = db.Query(std::string("SELECT TL004 FROM ADMTL WHERE TL013 = ? AND TL010 = 'Y' AND ") +
                                          kOwnRows + " ORDER BY " + kOwnFirst,
                                      {key, c_->company})
                                 .rows;
    if (found.empty()) return Variant();
    const std::string source = Trim(VarToStr(found[0][0]));
    if (source.size() >= 2 && source.front() == '\'' && source.back() == '\'')
      return RowsToArray({Row{Variant(source.substr(1, source.size() - 2))}});
    const size_t dot = source.find('.');
    const TableDef* table = dot == std::string::npos ? nullptr : FindTable(source.substr(0, dot));
    const ColumnDef* column = table ? table->Find(source.substr(dot + 1)) : nullptr;
    // Only the ERP tables a client may read, never the saved conditions.
    if (!table || !column || !table->HasAuditFields() || table->name == "DOCUS")
      throw EOleError("The user-defined field " + key + " has no source the server can read: " + source);
    for (const auto& [hiddenTable, hiddenColumn] : rules.hidden)
      if (hiddenTable == table && UpperCase(hiddenColumn) == column->name) return Variant();
    const Variant related = VarElement(p, 4);
    const std::vector<std::string>& keys = table->keys;  // within the company the read adds
    if (VarElementCount(related) < static_cast<int>(keys.size())) return Variant();
    std::string where;
    std::vector<Variant> params;
    for (size_t i = 0; i < keys.size(); ++i) {
      where += std::string(i ? " AND " : "") + keys[i] + " = ?";
      params.push_back(VarToStr(VarElement(related, static_cast<int>(i))));
    }
    std::vector<Row> rows = ReadRows(*c_, rules, table->name, column->name, where.empty() ? "1 = 1" : where, params);
    if (rows.empty()) return Variant();
    rows.resize(1);
    return RowsToArray(rows);
  }

  Variant GetSysInfo(const std::string& company) {
    if (!company.empty() && company != c_->company)
      throw EOleError("System parameters of another company are not available here");
    QueryResult r = c_->Db().Query("SELECT NAME, VALUE FROM PMV_SYSPARAM WHERE COMPANY = ? ORDER BY NAME",
                                   {c_->company});
    if (r.rows.empty()) return Variant();
    Variant out = Variant::CreateArray(0, 1, 0, static_cast<int>(r.rows.size()) - 1);
    for (size_t i = 0; i < r.rows.size(); ++i) {
      out.At(0, static_cast<int>(i)) = r.rows[i][0];
      out.At(1, static_cast<int>(i)) = r.rows[i][1];
    }
    return out;
  }

  std::shared_ptr<Context> c_;
};

// ---------------------------------------------------------------------------
class TValidatorService : public TAutomationObject {
 public:
  explicit TValidatorService(std::shared_ptr<Context> c) : c_(std::move(c)) {
    // (name, code, database, parameters, result[, program])
    auto check = [this](VarArgs& a) {
      Variant result;
      const TReadRules& rules = c_->RulesFor(a.size() > 5 ? VarToStr(OleArg(a, 5)) : "");
      bool ok = Check(UpperCase(VarToStr(OleArg(a, 0))), VarToStr(OleArg(a, 1)), OleArg(a, 3), rules, result);
      if (a.size() > 4) a[4].Set(result);
      return Variant(ok);
    };
    RegisterMethod("CheckValue", check);
    RegisterMethod("QueryData", check);
    // (table, field list, key values, date, program, database, result)
    RegisterMethod("QueryMaxSeq", [this](VarArgs& a) {
      std::string result;
      const TReadRules& rules = c_->RulesFor(a.size() > 4 ? VarToStr(OleArg(a, 4)) : "");
      bool ok = QueryMaxSeq(VarToStr(OleArg(a, 0)), VarToStr(OleArg(a, 1)), OleArg(a, 2), rules, result);
      if (a.size() > 6) a[6].Set(result);
      return Variant(ok);
    });
  }
  std::string AutomationClassName() const override { return "Validator"; }

 private:
  // Every check reads the rows of the company (and the shared ones) that the
  // rules permit, never another company's.
  bool Check(const std::string& name, const std::string& code, const Variant& p, const TReadRules& rules,
             Variant& result) {
    auto read = [&](const char* table, const std::string& columns, const std::string& where,
                    const std::vector<Variant>& params, const std::string& order = "") {
      return ReadRows(*c_, rules, table, columns, where, params, order);
    };
    auto one = [&](std::vector<Row> rows) {
      if (rows.empty()) return false;
      result = Variant::ArrayOf(rows[0]);
      return true;
    };
    auto many = [&](std::vector<Row> rows) {
      if (rows.empty()) return false;
      result = RowsToArray(rows);
      return true;
    };
    std::string v0 = VarToStr(VarElement(p, 0)), v1 = VarToStr(VarElement(p, 1)), v2 = VarToStr(VarElement(p, 2));
    if (name == "ADMMB" && code == "06")
      return one(read("ADMMB", "MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009, MB010, MB011, MB012",
                      "MB001 = ?", {v0}));
    if (name == "ADMMD" && code == "03") return many(read("ADMMD", "MD002, MD003, MD004, MD005", "MD001 = ?", {v0}, "MD002"));
    if (name == "NUMFD" && code == "01") return many(read("NUMFD", "FD002, FD003, FD004", "FD001 = ?", {v0}, "FD002"));
    if (name == "DOCUS" && code == "01")
      return one(read("DOCUS", "NCONDITION", "NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?", {v0, v1, v2}));
    if (name == "F2LINK" && code == "01") {
      // The lookup table and code of a link are the two parts of its name.
      if (v1.empty()) return false;
      result = Variant::ArrayOf({v1, v2});
      return true;
    }
    if (name == "INVMB" && code == "01") return one(read("INVMB", "MB002, MB003, MB004", "MB001 = ?", {v0}));
    if (name == "INVMB" && code == "12") return one(read("INVMB", "MB030, MB030, MB031", "MB001 = ?", {v0}));
    if (name == "CSTME" && code == "01") return one(read("CSTME", "ME001, ME002", "ME001 = ? AND ME002 = ?", {v0, v1}));
    if (name == "CMSMV" && code == "07") return one(read("CMSMV", "MV002, MV002, MV003", "MV001 = ?", {v0}));
    if (name == "CMSMF" && code == "01") return one(read("CMSMF", "MF001, MF002", "MF001 = ?", {v0}));
    throw EOleError("The validator has no check " + name + " " + code);
  }

  // The next number of the last field of the list among the rows that share
  // the other fields' values, on a table the call's program maintains, read
  // as every other read of the caller: the company's rows (and the shared
  // ones) within the base-data limits. Names are checked against the schema;
  // a field hidden from the user (a cost column without the cost right), a
  // table the program does not maintain, a program the user has no right on,
  // and every table of the server's own answer false.
  bool QueryMaxSeq(const std::string& tableName, const std::string& fieldList, const Variant& keys,
                   const TReadRules& rules, std::string& result) {
    const TableDef* table = FindTable(tableName);
    if (!table || !table->companyKey || !table->HasAuditFields() ||
        std::find(rules.maintained.begin(), rules.maintained.end(), table) == rules.maintained.end())
      return false;
    std::vector<std::string> fields = SplitList(fieldList);
    if (fields.empty()) return false;
    for (const auto& f : fields) {
      const ColumnDef* column = table->Find(f);
      if (!column) return false;
      for (const auto& [hiddenTable, hiddenColumn] : rules.hidden)
        if (hiddenTable == table && UpperCase(hiddenColumn) == column->name) return false;
    }
    std::string where = CompanyRows(*table);
    std::vector<Variant> params = {c_->company};
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
      where += " AND " + table->Find(fields[i])->name + " = ?";
      params.push_back(VarToStr(VarElement(keys, static_cast<int>(i))));
    }
    BoundSql limited = BaseLimitCondition(BaseLimitsOn(rules.baseLimited, table->name), *table, table->name);
    if (!limited.sql.empty()) {
      where += " AND " + limited.sql;
      params.insert(params.end(), limited.params.begin(), limited.params.end());
    }
    const ColumnDef* last = table->Find(fields.back());
    QueryResult r = c_->Db().Query("SELECT MAX(" + last->name + ") FROM " + table->name + " WHERE " + where, params);
    std::string max = r.rows.empty() ? std::string() : VarToStr(r.rows[0][0]);
    int width = last->type == ColumnType::Text ? std::max<int>(1, std::min<int>(last->size, static_cast<int>(max.size()))) : 0;
    if (max.empty()) width = last->type == ColumnType::Text ? std::min(last->size, 4) : 0;
    // Increment the trailing digits, keeping the width.
    size_t digits = max.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(max[digits - 1]))) --digits;
    std::string prefix = max.substr(0, digits);
    std::string number = max.substr(digits);
    if (number.size() > 18) return false;  // beyond what a counter holds
    long long next = (number.empty() ? 0 : std::stoll(number)) + 1;
    std::string text = std::to_string(next);
    int pad = width - static_cast<int>(prefix.size()) - static_cast<int>(text.size());
    if (pad > 0) text = std::string(pad, '0') + text;
    result = prefix + text;
    return true;
  }

  std::shared_ptr<Context> c_;
};

// ---------------------------------------------------------------------------
class TLookupService : public TAutomationObject {
 public:
  explicit TLookupService(std::shared_ptr<Context> c) : c_(std::move(c)) {
    RegisterMethod("F2GetData", [this](VarArgs& a) { return F2GetData(OleArg(a, 0)); });
  }
  std::string AutomationClassName() const override { return "F2Window"; }

  // The candidate rows of a lookup that the rules of the program permit:
  // [0] table, [1] code, [2] parameters, [4] search text, [19] program.
  Variant F2GetData(const Variant& p) {
    const TReadRules& rules = c_->RulesFor(VarToStr(VarElement(p, 19)));
    std::string table = UpperCase(VarToStr(VarElement(p, 0)));
    std::string code = VarToStr(VarElement(p, 1));
    std::string search = VarToStr(VarElement(p, 4));
    // The search text is found as typed: "_" and "%" in it are no wildcards.
    std::string like = LikeContaining(search);
    std::vector<Row> rows;
    auto read = [&](const char* columns, const std::string& where, const std::vector<Variant>& params,
                    const std::string& order = "") { return ReadRows(*c_, rules, table, columns, where, params, order); };
    if (table == "INVMB" && (code == "63" || code == "64")) {
      // A typed item number or bar code: the item it names, or nothing (so
      // the typed text stays).
      Variant params = VarElement(p, 2);
      std::string typed = VarToStr(VarElement(params, 0));
      if (typed.empty()) typed = search;
      rows = read("MB001, MB002, MB003, MB004", "MB001 = ?", {typed});
      if (rows.size() > 1) rows.resize(1);
      return rows.empty() ? Variant() : RowsToArray(rows);
    }
    std::string matches = std::string("MB001 LIKE ? ") + kLikeEscape + " OR MB002 LIKE ? " + kLikeEscape;
    if (table == "INVMB") {
      rows = read("MB001, MB002, MB003, MB004", matches, {like, like}, "MB001");
    } else if (table == "CMSMF") {
      rows = read("MF001, MF002", std::string("MF001 LIKE ? ") + kLikeEscape + " OR MF002 LIKE ? " + kLikeEscape,
                  {like, like}, "MF001");
    } else if (table == "ADMMB") {
      rows = read("MB001, MB002", matches, {like, like}, "MB001");
    } else {
      throw EOleError("No lookup " + table + " " + code);
    }
    return RowsToArray(rows);
  }

 private:
  std::shared_ptr<Context> c_;
};

}  // namespace

THostDataServices::THostDataServices(std::string db, std::string company, std::string user, std::string language)
    : context_(std::make_shared<Context>()) {
  context_->db = std::move(db);
  context_->company = std::move(company);
  context_->user = std::move(user);
  context_->language = std::move(language);
  counter_ = std::make_shared<TCounterService>(context_);
  validator_ = std::make_shared<TValidatorService>(context_);
  lookup_ = std::make_shared<TLookupService>(context_);
}

THostDataServices::~THostDataServices() = default;

AutomationPtr THostDataServices::Counter() { return counter_; }
AutomationPtr THostDataServices::Validator() { return validator_; }
AutomationPtr THostDataServices::Lookup() { return lookup_; }

std::string THostDataServices::GetMessage(const std::string& kind, const std::string& code) {
  std::string k = UpperCase(kind) == "T" ? "E" : UpperCase(kind);
  auto text = [&](const std::string& language) {
    QueryResult r = context_->Db().Query(
        "SELECT TEXT FROM PMV_MESSAGE WHERE CODE = ? AND LANG = ? ORDER BY CASE WHEN KIND = ? THEN 0 ELSE 1 END, KIND",
        {code, language, k});
    return r.rows.empty() ? std::string() : VarToStr(r.rows[0][0]);
  };
  std::string found = text(context_->language);
  // Traditional texts, where the table keeps none, from the simplified ones.
  if (found.empty() && context_->language == "zh_TW") found = SimplifiedToTraditional(text("zh_CN"));
  return found;
}

}  // namespace appserver
