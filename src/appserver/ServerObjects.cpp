/*
 * Implements the two automation objects a client creates by name; each constructor registers named
 * members that unpack the client's arguments and call the matching method. Connect has the session
 * fix program, user and company, and its first success builds the providers pvdMain, pvdColor (a
 * read-only copy of the main definition with colour columns) and pvdConSave (the user's saved
 * conditions in DOCUS), kept under upper-case names. Apart from SvrData, Whatis and ProviderNames,
 * every call requires a connected session, so Connect must come first. The saved-condition calls
 * report storage errors as text, where an empty text means success. The file also resolves the
 * database from the server settings and registers both classes.
 */
#include "appserver/ServerObjects.h"

#include <algorithm>
#include <filesystem>

#include "appserver/Database.h"
#include "appserver/SqlParser.h"
#include "appserver/SqlText.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/IniFiles.h"
#include "platform/sys/SysUtils.h"

namespace appserver {
namespace {

// Items are trimmed and empty ones dropped, so "A, ,B," gives ["A", "B"].
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& part : SplitString(text, ','))
    if (std::string item = Trim(part); !item.empty()) out.push_back(std::move(item));
  return out;
}

}  // namespace

// Each member lambda captures this, so it can run only while the object lives; members with no
// result of their own answer an empty Variant.
TAppServerObject::TAppServerObject(std::string db) : session_(std::move(db)) {
  RegisterMethod("Connect", [this](VarArgs& a) { return Variant(Connect(OleArg(a, 0))); });
  RegisterMethod("SvrData", [this](VarArgs&) { return Variant(SvrData()); });
  RegisterMethod("Whatis", [this](VarArgs& a) { return Whatis(VarToStr(OleArg(a, 0))); });
  RegisterMethod("GetRecCount", [this](VarArgs&) { return Variant(GetRecCount()); });
  RegisterMethod("GetBaseLimitedRecs", [this](VarArgs& a) {
    return GetBaseLimitedRecs(VarToStr(OleArg(a, 0)), VarToStr(OleArg(a, 1)), OleArg(a, 2).AsInteger());
  });
  RegisterMethod("SetTopRow", [this](VarArgs& a) {
    SetTopRow(OleArg(a, 0).AsInteger());
    return Variant();
  });
  RegisterMethod("GetFormat", [this](VarArgs& a) {
    return Variant(GetFormat(VarToStr(OleArg(a, 0)), VarToStr(OleArg(a, 1))));
  });
  RegisterMethod("CheckOutDocument", [this](VarArgs& a) {
    return CheckOutDocument(VarToStr(OleArg(a, 0)), VarToStr(OleArg(a, 1)));
  });
  RegisterMethod("LoadTable", [this](VarArgs& a) {
    LoadTable(OleArg(a, 0));
    return Variant();
  });
  RegisterMethod("InsertConTable", [this](VarArgs& a) { return Variant(InsertConTable(OleArg(a, 0))); });
  RegisterMethod("DeleteConTable", [this](VarArgs& a) { return Variant(DeleteConTable(OleArg(a, 0))); });
  RegisterMethod("ChangeConName", [this](VarArgs& a) { return Variant(ChangeConName(OleArg(a, 0), OleArg(a, 1))); });
  // The names come in the fixed order GetProviderNames gives and include only the providers that
  // were built.
  RegisterMethod("ProviderNames", [this](VarArgs&) {
    std::vector<Variant> names;
    for (const auto& n : GetProviderNames()) names.emplace_back(n);
    return Variant::ArrayOf(names);
  });
  RegisterMethod("ProviderDataRequest",
                 [this](VarArgs& a) { return DataRequest(VarToStr(OleArg(a, 0)), OleArg(a, 1)); });
  RegisterMethod("ProviderGetRecords", [this](VarArgs& a) {
    return GetRecords(VarToStr(OleArg(a, 0)), OleArg(a, 1).AsInteger(), OleArg(a, 2).AsInteger());
  });
  RegisterMethod("ProviderApplyUpdates", [this](VarArgs& a) {
    return ApplyUpdates(VarToStr(OleArg(a, 0)), OleArg(a, 1), OleArg(a, 2).AsInteger());
  });
}

TAppServerObject::~TAppServerObject() {
  // Cursors first: they belong to the session's connection.
  providers_.clear();
}

// The count check runs before the session is touched, and only the first four elements reach the
// session.
int TAppServerObject::Connect(const Variant& params) {
  // (program, user, company, database, connect flag, program flag)
  if (VarElementCount(params) < 4) return kConnectBadArguments;
  int result = session_.Connect(VarToStr(VarElement(params, 0)), VarToStr(VarElement(params, 1)),
                                VarToStr(VarElement(params, 2)), VarToStr(VarElement(params, 3)));
  // Providers are built only once: a repeated Connect with the same identity answers kConnectOk
  // but finds providers_ filled and keeps them.
  if (result == kConnectOk && providers_.empty()) MakeProviders();
  return result;
}

// The main table is looked up from M11_TABLE and may be null; in that case, without M11_SELECT,
// there is no select and neither pvdMain nor pvdColor is created.
void TAppServerObject::MakeProviders() {
  const TableDef* main = FindTable(session_.ProgramValue("M11_TABLE"));
  ProviderDef mainDef;
  mainDef.table = main;
  mainDef.select = session_.ProgramValue("M11_SELECT");
  // With M11_TABLE naming a known table T and an empty M11_SELECT, the query becomes "SELECT *
  // FROM T".
  if (mainDef.select.empty() && main) mainDef.select = "SELECT * FROM " + main->name;
  mainDef.useTopRow = true;
  // A condition may count the program's detail rows (and their joined tables).
  mainDef.detailTable = FindTable(session_.ProgramValue("D11_TABLE"));
  if (mainDef.detailTable) {
    // The detail joins are every source table of D11_SELECT other than the detail table itself.
    for (const auto& source : ScopeOfSelect(session_.ProgramValue("D11_SELECT")).sources)
      if (source.table != mainDef.detailTable) mainDef.detailJoins.push_back(source.table);
  }
  mainDef.costFields = SplitList(session_.ProgramValue("COST_FIELDS"));
  if (main) mainDef.baseLimits = session_.BaseLimitsOn(main->name);
  // HasAuditFields tests for a FLAG column, so only tables carrying the audit fields are limited
  // to the connected company.
  if (main && main->HasAuditFields()) {
    mainDef.fixedCondition = main->name + ".COMPANY = ?";
    mainDef.fixedParams = {session_.Company()};
  }
  if (!mainDef.select.empty()) {
    providers_["PVDMAIN"] = std::make_unique<TTableProvider>(session_, mainDef);
    // The copy is made once mainDef is complete, so pvdColor shares its select, fixed condition
    // and base limits and differs only in being read-only and carrying colours.
    ProviderDef color = mainDef;
    color.writable = false;
    try {
      // A row of the connected company sorts before a row with a null company, and only the first
      // row is read, so a company's own definition wins over the shared one.
      QueryResult definition = session_.Storage().QueryReadOnly(
          "SELECT NH003 FROM ADMNH WHERE UPPER(NH001) = ? AND (COMPANY = ? OR COMPANY IS NULL) "
          "ORDER BY CASE WHEN COMPANY IS NULL THEN 1 ELSE 0 END",
          {Variant(UpperCase(session_.Program())), Variant(session_.Company())});
      if (!definition.rows.empty()) color.colorColumns = ColorColumnsOf(VarToStr(definition.rows[0][0]));
    } catch (const std::exception&) {
      // Without a readable definition the colour dataset carries no colours.
    }
    providers_["PVDCOLOR"] = std::make_unique<TTableProvider>(session_, color);
  }
  // pvdConSave is built whatever the program defines, limited to the connected company, user and
  // program, and without program rights.
  ProviderDef saved;
  saved.table = FindTable("DOCUS");
  saved.select = "SELECT NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, ActivePage, VCONDITION, COMPANY, FLAG FROM DOCUS";
  saved.fixedCondition = "COMPANY = ? AND CREATOR = ? AND PROGRAMME = ?";
  saved.fixedParams = {session_.Company(), session_.User(), session_.Program()};
  saved.programRights = false;
  providers_["PVDCONSAVE"] = std::make_unique<TTableProvider>(session_, saved);
}

std::string TAppServerObject::SvrData() {
  // The client asks for it whatever Connect answered: a refused connection
  // gets no program values and no rights.
  if (!session_.Connected()) return std::string();
  std::string text;
  // The program values come out in the map's key order, as NAME=VALUE lines ended by CR LF,
  // followed by the five fixed entries.
  for (const auto& [name, value] : session_.ProgramValues()) text += name + "=" + value + "\r\n";
  text += "USER_GROUP=" + session_.UserGroup() + "\r\n";
  text += "POWER_DATA=" + session_.Rights().powerData + "\r\n";
  text += "GROUP_LIST=" + session_.Rights().groupList + "\r\n";
  text += "EX_POWER=" + session_.ExPower() + "\r\n";
  text += "BaseLimited=" + session_.BaseLimited() + "\r\n";
  return text;
}

Variant TAppServerObject::Whatis(const std::string& what) {
  // The name is compared case-insensitively; any name other than the three below throws EOleError
  // back to the client.
  std::string w = UpperCase(what);
  if (w == "TODAY") return Variant(FormatDateTime("yyyymmdd", Now()));
  // 0: the server takes a row limit (SetTopRow) before a query.
  if (w == "SQLTYPE") return Variant(0);
  if (w == "DBTYPE") {
    // HasStorage is tested first, so asking never opens the database; until the storage is open
    // the answer is SQLITE.
    return Variant(session_.HasStorage() && session_.Storage().Dialect() == SqlDialect::PostgreSQL
                       ? "POSTGRESQL" : "SQLITE");
  }
  throw EOleError("Whatis does not know " + what);
}

// The count comes from pvdMain, so a program without a main select throws from Provider.
int64_t TAppServerObject::GetRecCount() {
  session_.RequireConnected();
  return Provider("pvdMain").RecordCount();
}

// The user's base-data limits ("BaseLimited") are items TABLE.FIELD=V1,V2,...
// separated by ";": rows of TABLE are permitted only when FIELD holds one of
// the values. For the detail rows the condition selects (table and key fields
// from the program values PREFIX_TABLE and PREFIX_KEY) the answer is
// [permitted count, permitted row keys]; a row key is its key values, each
// padded with blanks to the field's size, joined by "-". A count of -1 says
// that no limit applies.
Variant TAppServerObject::GetBaseLimitedRecs(const std::string& prefix, const std::string& condition, int) {
  session_.RequireConnected();
  std::string p = UpperCase(prefix);
  // The prefix gets a trailing underscore when missing, so "d" reads D_TABLE and D_KEY; an empty
  // prefix reads TABLE and KEY.
  if (!p.empty() && p.back() != '_') p += "_";
  const TableDef* table = FindTable(session_.ProgramValue(p + "TABLE"));
  std::vector<std::string> keys;
  for (auto key : SplitList(session_.ProgramValue(p + "KEY"))) {
    // A qualified key such as "T.A" keeps only the part after the last dot, "A".
    size_t dot = key.rfind('.');
    keys.push_back(dot == std::string::npos ? key : key.substr(dot + 1));
  }
  // The limits on this table.
  std::vector<std::pair<const ColumnDef*, std::vector<std::string>>> limits;
  // Limits on columns this table does not have are dropped.
  if (table)
    for (const auto& limit : session_.BaseLimitsOn(table->name))
      if (const ColumnDef* column = table->Find(limit.column)) limits.push_back({column, limit.values});
  // With no table, no keys or no limits nothing is checked and the answer is [-1, Empty].
  if (!table || keys.empty() || limits.empty()) return Variant::ArrayOf({-1, Variant()});
  std::vector<const ColumnDef*> keyColumns;
  for (const auto& k : keys) {
    const ColumnDef* c = table->Find(k);
    if (!c) throw EOleError("The key field " + k + " is not a field of " + table->name);
    keyColumns.push_back(c);
  }

  IStorage& db = session_.Storage();
  SqlScope scope;
  scope.sources.push_back({table, table->name});
  // The condition is parsed against a scope holding only this table; an empty sql in the result
  // means no condition.
  BoundSql checked = ParseCondition(condition, scope, db.Dialect());
  std::string sql = "SELECT ";
  // Key columns come first and limit columns after them, so row[i] below is key i and
  // row[keyColumns.size() + l] is limit l.
  for (size_t i = 0; i < keyColumns.size(); ++i) sql += (i ? ", " : "") + table->name + "." + keyColumns[i]->name;
  for (const auto& limit : limits) sql += ", " + table->name + "." + limit.first->name;
  sql += " FROM " + table->name;
  std::vector<Variant> params;
  std::string where;
  if (table->HasAuditFields()) {
    where = table->name + ".COMPANY = ?";
    params.push_back(session_.Company());
  }
  if (!checked.sql.empty()) {
    where += (where.empty() ? "(" : " AND (") + checked.sql + ")";
    params.insert(params.end(), checked.params.begin(), checked.params.end());
  }
  if (!where.empty()) sql += " WHERE " + where;
  QueryResult rows = db.QueryReadOnly(sql, params);
  std::vector<Variant> permitted;
  for (const auto& row : rows.rows) {
    bool allowed = true;
    // A row is kept only when every limit holds; each value is compared exactly as VarToStr gives
    // it.
    for (size_t l = 0; l < limits.size() && allowed; ++l) {
      const auto& values = limits[l].second;
      allowed = std::find(values.begin(), values.end(), VarToStr(row[keyColumns.size() + l])) != values.end();
    }
    if (!allowed) continue;
    std::string key;
    for (size_t i = 0; i < keyColumns.size(); ++i) {
      std::string value = VarToStr(row[i]);
      size_t characters = 0;
      // Counting bytes that are not UTF-8 continuation bytes (10xxxxxx) pads to characters rather
      // than bytes.
      for (unsigned char c : value)
        if ((c & 0xC0) != 0x80) ++characters;
      // Only Text columns shorter than their size are padded: with size 6, "AB" becomes "AB    ",
      // and with a second key 7 the row key reads "AB    -7"; longer values stay as they are.
      if (keyColumns[i]->type == ColumnType::Text && characters < static_cast<size_t>(keyColumns[i]->size))
        value += std::string(keyColumns[i]->size - characters, ' ');
      key += (i ? "-" : "") + value;
    }
    permitted.emplace_back(key);
  }
  return Variant::ArrayOf({static_cast<int>(permitted.size()), Variant::ArrayOf(permitted)});
}

void TAppServerObject::SetTopRow(int rows) {
  session_.RequireConnected();
  session_.SetTopRow(rows);
}

// An empty company stands for the connected one, and any other company is refused; an empty
// program means the session's own. No row gives an empty text.
std::string TAppServerObject::GetFormat(const std::string& company, const std::string& program) {
  session_.RequireConnected();
  if (!company.empty() && company != session_.Company())
    throw EOleError("Settings of another company cannot be read on this connection");
  QueryResult r = session_.Storage().Query(
      "SELECT CONTENT FROM PMV_FORMAT WHERE COMPANY = ? AND PROGRAM_ID = ?",
      {session_.Company(), program.empty() ? session_.Program() : program});
  return r.rows.empty() ? std::string() : VarToStr(r.rows[0][0]);
}

Variant TAppServerObject::CheckOutDocument(const std::string& docId, const std::string& version) {
  session_.RequireConnected();
  QueryResult r = session_.Storage().Query(
      "SELECT FILE_NAME, CONTENT FROM PMV_DOCUMENT WHERE COMPANY = ? AND DOC_ID = ? AND VERSION = ?",
      {session_.Company(), docId, version});
  if (r.rows.empty()) return Variant();
  return Variant::ArrayOf({r.rows[0][0], r.rows[0][1]});
}

// No rows are read here: the call resets the pvdConSave condition so its next fetch returns that
// program's conditions. An empty user is accepted as the session's own.
void TAppServerObject::LoadTable(const Variant& params) {
  session_.RequireConnected();
  std::string user = VarToStr(VarElement(params, 0));
  std::string program = VarToStr(VarElement(params, 1));
  if (!user.empty() && user != session_.User())
    throw EOleError("Saved conditions of another user cannot be read on this connection");
  Provider("pvdConSave")
      .SetFixedCondition("COMPANY = ? AND CREATOR = ? AND PROGRAMME = ?",
                         {session_.Company(), session_.User(), program.empty() ? session_.Program() : program});
}

std::string TAppServerObject::InsertConTable(const Variant& params) {
  session_.RequireConnected();
  // [name, user, day, program, content, page, replace]
  std::string name = VarToStr(VarElement(params, 0));
  std::string user = VarToStr(VarElement(params, 1));
  std::string day = VarToStr(VarElement(params, 2));
  std::string program = VarToStr(VarElement(params, 3));
  Variant content = VarElement(params, 4);
  // A missing page counts as 0 and a missing replace flag as false.
  int page = VarElement(params, 5).IsEmpty() ? 0 : VarElement(params, 5).AsInteger();
  bool replace = !VarElement(params, 6).IsEmpty() && VarElement(params, 6).AsBoolean();
  // The user must equal the session user exactly, so an empty user is refused here.
  if (user != session_.User()) return "Saved conditions of another user cannot be written";
  if (name.empty()) return "The name of the condition is empty";
  IStorage& db = session_.Storage();
  try {
    // The existence test and the write run in one transaction, so no other writer can slip between
    // them.
    return InTransaction(db, [&]() -> std::string {
      std::vector<Variant> key = {session_.Company(), name, user, program};
      bool exists = db.Query("SELECT COUNT(*) FROM DOCUS WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? "
                             "AND PROGRAMME = ?", key).rows[0][0].AsInteger() > 0;
      if (exists && !replace) return "A condition named " + name + " exists already";
      if (exists) {
        // FLAG counts changes modulo 1000, so 999 becomes 0; a new row starts at 1.
        db.Execute("UPDATE DOCUS SET CREATE_DATE = ?, ActivePage = ?, VCONDITION = ?, MODIFIER = ?, MODI_DATE = ?, "
                   "FLAG = (FLAG + 1) % 1000 WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                   {day, page, content, user, day, session_.Company(), name, user, program});
      } else {
        InsertRow(db, "DOCUS",
                  {{"NCONDITION", name}, {"CREATOR", user}, {"PROGRAMME", program}, {"CREATE_DATE", day},
                   {"ActivePage", page}, {"VCONDITION", content}, {"COMPANY", session_.Company()},
                   {"USR_GROUP", session_.UserGroup()}, {"FLAG", 1}});
      }
      return std::string();
    });
  } catch (const EStorageError& e) {
    return e.Message();
  }
}

std::string TAppServerObject::DeleteConTable(const Variant& params) {
  session_.RequireConnected();
  std::string name = VarToStr(VarElement(params, 0));
  std::string user = VarToStr(VarElement(params, 1));
  std::string program = VarToStr(VarElement(params, 2));
  if (user != session_.User()) return "Saved conditions of another user cannot be deleted";
  // A single DELETE needs no transaction; zero rows deleted means the name did not exist.
  try {
    int64_t n = session_.Storage().Execute(
        "DELETE FROM DOCUS WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
        {session_.Company(), name, user, program});
    return n == 0 ? "No condition named " + name : std::string();
  } catch (const EStorageError& e) {
    return e.Message();
  }
}

std::string TAppServerObject::ChangeConName(const Variant& oldKey, const Variant& newKey) {
  session_.RequireConnected();
  std::string oldName = VarToStr(VarElement(oldKey, 0)), newName = VarToStr(VarElement(newKey, 0));
  std::string user = VarToStr(VarElement(oldKey, 1)), program = VarToStr(VarElement(oldKey, 2));
  // Both keys are [name, user, program]; the user must be the session's on both sides and the
  // program must stay the same.
  if (user != session_.User() || VarToStr(VarElement(newKey, 1)) != user)
    return "Saved conditions of another user cannot be renamed";
  if (VarToStr(VarElement(newKey, 2)) != program) return "A condition cannot move to another program";
  if (newName.empty()) return "The name of the condition is empty";
  IStorage& db = session_.Storage();
  try {
    // The target-name test and the rename share a transaction, so two renames cannot both take the
    // same new name.
    return InTransaction(db, [&]() -> std::string {
      if (db.Query("SELECT COUNT(*) FROM DOCUS WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                   {session_.Company(), newName, user, program}).rows[0][0].AsInteger() > 0)
        return "A condition named " + newName + " exists already";
      int64_t n = db.Execute(
          "UPDATE DOCUS SET NCONDITION = ?, FLAG = (FLAG + 1) % 1000 WHERE COMPANY = ? AND NCONDITION = ? "
          "AND CREATOR = ? AND PROGRAMME = ?",
          {newName, session_.Company(), oldName, user, program});
      return n == 0 ? "No condition named " + oldName : std::string();
    });
  } catch (const EStorageError& e) {
    return e.Message();
  }
}

// The name is upper-cased, so "pvdMain" and "PVDMAIN" find the same provider; an unknown name
// throws Exception.
TTableProvider& TAppServerObject::Provider(const std::string& name) {
  session_.RequireConnected();
  auto it = providers_.find(UpperCase(name));
  if (it == providers_.end()) throw Exception("The server has no provider " + name);
  return *it->second;
}

std::vector<std::string> TAppServerObject::GetProviderNames() {
  std::vector<std::string> names;
  if (providers_.count("PVDMAIN")) names.push_back("pvdMain");
  if (providers_.count("PVDCOLOR")) names.push_back("pvdColor");
  if (providers_.count("PVDCONSAVE")) names.push_back("pvdConSave");
  return names;
}

// The provider's own answer is dropped and the client always gets an empty Variant.
Variant TAppServerObject::DataRequest(const std::string& provider, const Variant& data) {
  Provider(provider).DataRequest(data);
  return Variant();
}

Variant TAppServerObject::GetRecords(const std::string& provider, int count, int options) {
  return Provider(provider).GetRecords(count, options);
}

Variant TAppServerObject::ApplyUpdates(const std::string& provider, const Variant& delta, int maxErrors) {
  return Provider(provider).ApplyUpdates(delta, maxErrors);
}

TLookupServerObject::TLookupServerObject(std::string db) : session_(std::move(db)) {
  // Only Connect is registered here, and the four elements are passed without the count check
  // TAppServerObject::Connect makes.
  RegisterMethod("Connect", [this](VarArgs& a) {
    Variant p = OleArg(a, 0);
    return Variant(session_.Connect(VarToStr(VarElement(p, 0)), VarToStr(VarElement(p, 1)), VarToStr(VarElement(p, 2)),
                                    VarToStr(VarElement(p, 3))));
  });
}

std::string DatabaseFromServerSettings(const std::string& iniPath) {
  TIniFile ini(iniPath);
  // The type is compared in upper case and defaults to SQLITE.
  std::string type = UpperCase(ini.ReadString("DBE Setting", "MainDBType", "SQLITE"));
  std::string name = ini.ReadString("DBE Setting", "MainDBName", "");
  if (name.empty()) throw Exception("The server settings " + iniPath + " name no database (DBE Setting, MainDBName)");
  if (type == "POSTGRESQL") {
    // A bare name becomes a connection string: "erp" gives "dbname=erp".
    if (!IsPostgresConnectionString(name)) name = "dbname=" + name;
    return name;
  }
  if (type != "SQLITE") throw Exception("Unknown database type " + type + " in " + iniPath);
  std::filesystem::path path(name);
  // A relative file is placed beside the settings: "/srv/CorvaneS.ini" with "data/erp.db" gives
  // "/srv/data/erp.db".
  if (path.is_relative()) path = std::filesystem::path(iniPath).parent_path() / path;
  return path.string();
}

void CancelServerCall(const AutomationPtr& object) {
  // Both casts are tried; an object of any other class is left alone.
  if (auto* server = dynamic_cast<TAppServerObject*>(object.get())) server->Cancel();
  if (auto* lookup = dynamic_cast<TLookupServerObject*>(object.get())) lookup->Cancel();
}

void RegisterServerClasses(std::function<std::string()> database) {
  // The database function is called at each creation, so objects made later pick up whatever it
  // names at that moment.
  RegisterOleClass(kAppServerProgId, [database] { return std::make_shared<TAppServerObject>(database()); });
  RegisterOleClass(kLookupServerProgId, [database] { return std::make_shared<TLookupServerObject>(database()); });
}

}  // namespace appserver
