/*
 * Builds and fills the application database. InitDatabase creates the schema and rewrites the
 * shared base data: message texts, the PMV21 program definition and its shared program master row.
 * AddDemoCompany adds one demo company with reproducible generated cost records. CreateServerRole
 * prepares a restricted PostgreSQL login and company row-level security; it walks Tables(), so it
 * runs after the schema exists. InsertRow is the common writer, and the multi-step routines write
 * inside one InTransaction call each.
 */
#include "appserver/Database.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

#include "appserver/Schema.h"
#include "appserver/SqlText.h"

namespace appserver {
namespace {

// One message text in both languages; kind and code together pick the entry, and %s marks where a
// caller's text is placed.
struct MessageText {
  const char* kind;
  const char* code;
  const char* zh;
  const char* en;
};

// Every message code the module shows, by kind.
const MessageText kMessages[] = {
    {"E", "000001", "[%s]资料不存在!", "[%s] does not exist!"},
    {"C", "000001", "是否确定删除此笔资料?", "Delete this record?"},
    {"W", "000001", "查询出错!", "The query failed!"},
    {"D", "000001", "新增的资料尚未保存,是否保存?", "The new record is not saved. Save it?"},
    {"E", "000002", "[%s]已存在!", "[%s] already exists!"},
    {"C", "000002", "是否放弃修改?", "Discard the changes?"},
    {"D", "000002", "修改的资料尚未保存,是否保存?", "The changes are not saved. Save them?"},
    {"E", "000003", "[%s]不可空白!", "[%s] must not be blank!"},
    {"E", "000004", "您没有此作业的权限!%s", "You have no rights for this program!%s"},
    {"W", "000004", "[%s]资料不存在,是否继续?", "[%s] does not exist. Continue?"},
    {"C", "000004", "是否放弃新增的资料?", "Discard the new record?"},
    {"E", "000005", "日期错误!", "Invalid date!"},
    {"E", "000007", "删除失败!", "Delete failed!"},
    {"E", "000008", "保存失败!", "Save failed!"},
    {"E", "000015", "读不到本机的安装设置,请先安装客户端!", "The workstation's installation settings cannot be read; install the client first!"},
    {"E", "000016", "未设置应用服务器地址!", "No application server address is set!"},
    {"E", "000032", "%s", "%s"},
    {"E", "000033", "取自动编号失败!", "Automatic numbering failed!"},
    {"E", "000038", "作业参数错误!%s", "Wrong program parameters!%s"},
    {"E", "100002", "月份错误!", "Invalid month!"},
    {"E", "100013", "该年月已结账,不可录入或修改!", "This month is closed; it cannot be entered or changed!"},
    {"W", "100079", "%s", "%s"},
    {"E", "100187", "时间错误!", "Invalid time!"},
    {"E", "100280", "[%s]超出上限 %s!", "[%s] exceeds the limit %s!"},
    {"E", "100288", "[%s]超出下限 %s!", "[%s] is below the limit %s!"},
    {"E", "200570", "您没有任何单身资料的基础资料权限!", "You have no base-data rights for any detail row!"},
    {"E", "200571", "您没有以下单身资料的基础资料权限:%s", "You have no base-data rights for these detail rows:%s"},
    {"E", "200820", "年份错误!", "Invalid year!"},
};

// Rights texts: items 1 to 6 of POWER_DATA (see the program window). Item 4
// characters: 2 edit, 3 delete, 6 print, 7 cost fields (Y shown, R read-only,
// N hidden), 8 price fields, 9 add.
constexpr const char* kPowerFull = ",Y,N,YYYYYYYYYYYY,YYYYYYYY,YYYYYYYY";
constexpr const char* kPowerNoCost = ",Y,N,YYYYYYNNYYYY,YYYYYYYY,YYYYYYYY";
constexpr const char* kPowerBrowse = ",N,N,YNNNNYRRNNNN,YNNNNYNN,YNNNNYNN";
constexpr const char* kPowerNoDelete = ",Y,N,YYNYYYRYYYYY,YYNYYYRY,YYNYYYRY";

// A small deterministic generator so that every demo database is the same.
class DemoRandom {
 public:
  // Same seed, same sequence: AddDemoCompany seeds it with a fixed value, so every run writes the
  // same cost figures.
  explicit DemoRandom(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    // Unsigned arithmetic wraps modulo 2^32; Next returns the upper 24 bits of the new state, 0 to
    // 16777215.
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // Next() % 100000 picks one of 100000 even steps, so the result runs from low up to, but never
  // reaching, high: Between(50, 1000) with step 50000 gives 50 + 950 * 0.5 = 525.
  double Between(double low, double high) { return low + (high - low) * (Next() % 100000) / 100000.0; }

 private:
  uint32_t state_;
};

// Rounds half away from zero at the given decimal place: Round(123.456, 2) scales to 12345.6,
// rounds to 12346 and gives 123.46; digits 0 gives a whole number.
double Round(double value, int digits) {
  double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

// The audit columns every demo ERP row carries: the demo company, the creating user and group, a
// fixed creation date and FLAG 1.
std::map<std::string, Variant> Audit(const std::string& creator, const std::string& group) {
  return {{"COMPANY", kDemoCompany}, {"CREATOR", creator}, {"USR_GROUP", group},
          {"CREATE_DATE", "20240101"}, {"FLAG", 1}};
}

// Returns a copy of a with b's entries added; where both hold a key, b's value wins.
std::map<std::string, Variant> Merge(std::map<std::string, Variant> a,
                                     const std::map<std::string, Variant>& b) {
  for (const auto& [k, v] : b) a[k] = v;
  return a;
}

}  // namespace

// std::map walks its keys in sorted order, so the column list, the question marks and params line
// up one to one. Only the values are bound; the table and column names are spliced into the text
// as given.
void InsertRow(IStorage& storage, const std::string& table,
               const std::map<std::string, Variant>& values) {
  std::string columns, marks;
  std::vector<Variant> params;
  for (const auto& [name, value] : values) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += name;
    marks += "?";
    params.push_back(value);
  }
  storage.Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", params);
}

void CreateServerRole(IStorage& storage, const std::string& role, const std::string& password) {
  // Roles and grants exist only on the PostgreSQL server; for SQLite the call refuses rather than
  // doing nothing.
  if (storage.Dialect() != SqlDialect::PostgreSQL)
    throw EStorageError("A login role exists only on PostgreSQL; a SQLite file is guarded by its file rights");
  // The role name is spliced unquoted into the statements below, so it must be 1 to 63 characters:
  // first a lower-case letter or underscore, then lower-case letters, digits or underscores.
  // "pmv_server1" passes, while "Server" and "1abc" do not.
  bool plain = !role.empty() && role.size() <= 63 && (std::islower(static_cast<unsigned char>(role[0])) || role[0] == '_');
  for (char c : role) plain = plain && (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_');
  if (!plain) throw EStorageError("The role name " + role + " is not a plain lower-case name");
  // The password goes in as a QuoteSql literal; control characters and backslashes are refused
  // outright.
  for (char c : password)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') throw EStorageError("The password holds a character it may not");
  // The database name is wrapped in double quotes in the database-level statements, which is why a
  // name holding a quote is refused.
  std::string database = VarToStr(storage.Query("SELECT current_database()").rows.at(0).at(0));
  for (char c : database)
    if (c == '"') throw EStorageError("The database name holds a quote");
  std::string quotedDb = "\"" + database + "\"";
  // An existing role is altered instead of created, so a second run brings an earlier role back to
  // these attributes and, when a password is given, sets it anew.
  bool exists = storage.Query("SELECT COUNT(*) FROM pg_roles WHERE rolname = ?", {role}).rows[0][0].AsInteger() > 0;
  std::string attributes =
      " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS NOINHERIT" +
      (password.empty() ? std::string() : " PASSWORD " + QuoteSql(password));
  // Every statement below runs in one InTransaction call, so the role, grants and policies are
  // written as one unit.
  InTransaction(storage, [&] {
    storage.ExecuteScript((exists ? "ALTER ROLE " : "CREATE ROLE ") + role + attributes);
    // Nobody but the owner creates anything here.
    storage.ExecuteScript("REVOKE CREATE ON SCHEMA public FROM PUBLIC; REVOKE TEMPORARY ON DATABASE " + quotedDb +
                          " FROM PUBLIC; REVOKE ALL ON SCHEMA public FROM " + role + ";");
    storage.ExecuteScript("GRANT CONNECT ON DATABASE " + quotedDb + " TO " + role + "; GRANT USAGE ON SCHEMA public TO " +
                          role + ";");
    // Each table's grants are revoked and then granted afresh, so a rerun after a schema change
    // leaves exactly these rights on every table Tables() lists.
    for (const auto& table : Tables()) {
      // The server's own tables are written by this tool only, but the
      // users' settings.
      bool own = table.name.starts_with("PMV_") && table.name != "PMV_USERDEFINE";
      storage.ExecuteScript("REVOKE ALL ON " + table.name + " FROM " + role + "; GRANT " +
                            (own ? "SELECT" : "SELECT, INSERT, UPDATE, DELETE") + " ON " + table.name + " TO " + role);
    }
    // Functions the server never calls and a statement should never reach:
    // large objects and files, sleeping, other backends, settings (a
    // statement could lift its own time limit or its company), queries run
    // from a text (the XML ones) and advisory locks.
    QueryResult functions = storage.Query(
        "SELECT p.oid::regprocedure::text FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
        "WHERE n.nspname = 'pg_catalog' AND (p.proname LIKE 'lo\\_%' OR p.proname LIKE '%advisory%' OR "
        "p.proname LIKE '%\\_to\\_xml%' OR p.proname IN ('loread', 'lowrite', "
        "'pg_read_file', 'pg_read_binary_file', 'pg_ls_dir', 'pg_stat_file', 'pg_sleep', 'pg_sleep_for', "
        "'pg_sleep_until', 'pg_cancel_backend', 'pg_terminate_backend', 'pg_reload_conf', 'pg_rotate_logfile', "
        "'set_config', 'query_to_xml', 'query_to_xmlschema', 'query_to_xml_and_xmlschema', 'cursor_to_xml', "
        "'cursor_to_xmlschema', 'dblink', 'dblink_exec', 'dblink_connect'))");
    // regprocedure text is each function's full signature, which REVOKE needs to name one overload
    // exactly.
    for (const auto& row : functions.rows)
      storage.ExecuteScript("REVOKE EXECUTE ON FUNCTION " + VarToStr(row[0]) + " FROM PUBLIC");
    // No code blocks (DO) and no settings changed through their view.
    storage.ExecuteScript("REVOKE USAGE ON LANGUAGE plpgsql FROM PUBLIC; REVOKE UPDATE ON pg_catalog.pg_settings FROM PUBLIC");
    // Every role but the owner (the admin tool) sees and writes the rows of
    // one company of the ERP tables only, the one the connection named
    // (kCompanySetting), and the shared base data beside it: a statement
    // that got past the server's checks still stays in its company.
    for (const auto& table : Tables()) {
      if (!table.HasAuditFields()) continue;
      // The company column is CompanyID where the table defines one, COMPANY otherwise.
      // current_setting with missing_ok true yields NULL when the setting was never made, and a
      // comparison with NULL matches no row, so a connection that skipped SetSessionCompany sees
      // none of these rows.
      const std::string own = std::string(table.Find("CompanyID") ? "CompanyID" : "COMPANY") +
                              " = current_setting('" + kCompanySetting + "', true)";
      // Shared base data (COMPANY '') is readable through USING, but WITH CHECK holds only the
      // company condition, so inserted or updated rows must belong to the connection's company.
      const std::string readable = table.sharedRows ? "(" + own + " OR COMPANY = '')" : "(" + own + ")";
      storage.ExecuteScript("ALTER TABLE " + table.name + " ENABLE ROW LEVEL SECURITY; DROP POLICY IF EXISTS pmv21_company ON " +
                            table.name + "; CREATE POLICY pmv21_company ON " + table.name + " USING " + readable +
                            " WITH CHECK (" + own + ")");
    }
  });
}

void SetSessionCompany(IStorage& storage, const std::string& company) {
  if (storage.Dialect() != SqlDialect::PostgreSQL) return;
  // A plain SET lasts for the rest of the session, so every later statement on this connection
  // carries the company; the value goes in as a quoted literal.
  storage.ExecuteScript(std::string("SET ") + kCompanySetting + " = " + QuoteSql(company));
}

void SetUserPassword(IStorage& storage, const std::string& user, const std::string& password, int iterations) {
  if (password.empty()) throw EStorageError("The password is empty");
  // The slow hash is computed before the transaction opens, so hashing keeps no transaction
  // waiting.
  std::string hash = net::HashPassword(password, iterations);
  InTransaction(storage, [&] {
    // The user is looked up across every company; one row anywhere is enough.
    if (storage.Query("SELECT COUNT(*) FROM PMV_USER WHERE USER_ID = ?", {user}).rows[0][0].AsInteger() == 0)
      throw EStorageError("No company has the user " + user);
    // Delete then insert replaces any earlier hash, so this path leaves the user at most one
    // PMV_PASSWORD row.
    storage.Execute("DELETE FROM PMV_PASSWORD WHERE USER_ID = ?", {user});
    InsertRow(storage, "PMV_PASSWORD", {{"USER_ID", user}, {"HASH", hash}});
  });
}

bool IsSuperuser(IStorage& storage) {
  if (storage.Dialect() != SqlDialect::PostgreSQL) return false;
  return storage.Query("SELECT rolsuper FROM pg_roles WHERE rolname = current_user").rows.at(0).at(0).AsBoolean();
}

void InitDatabase(IStorage& storage) {
  CreateSchema(storage);
  InTransaction(storage, [&] {
    // All messages are deleted and rewritten, so edits made to PMV_MESSAGE in the database do not
    // survive a rerun; each entry yields a zh_CN and an en row, 56 rows for the 28 entries.
    storage.Execute("DELETE FROM PMV_MESSAGE");
    for (const auto& m : kMessages) {
      InsertRow(storage, "PMV_MESSAGE", {{"KIND", m.kind}, {"CODE", m.code}, {"LANG", "zh_CN"}, {"TEXT", m.zh}});
      InsertRow(storage, "PMV_MESSAGE", {{"KIND", m.kind}, {"CODE", m.code}, {"LANG", "en"}, {"TEXT", m.en}});
    }
    storage.Execute("DELETE FROM PMV_PROGRAM WHERE PROGRAM_ID = ?", {kProgramId});
    // M11_KEY lists CSTME's key columns, the item ME001 and the year-month ME002; the D11, H11 and
    // F11 entries are written but empty.
    const std::pair<const char*, const char*> definition[] = {
        {"M11_TABLE", "CSTME"},
        {"M11_KEY", "ME001,ME002"},
        {"M11_SELECT",
         "SELECT CSTME.*, INVMB.MB002 ME001C, INVMB.MB003 ME001C1, INVMB.MB004 ME001C2 "
         "FROM CSTME LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY"},
        {"D11_TABLE", ""},
        {"D11_KEY", ""},
        {"D11_SELECT", ""},
        {"H11_TABLE", ""},
        {"H11_KEY", ""},
        {"F11_TABLE", ""},
        {"MAX_RECORD", "40"},
        // Fields a user without the cost right may neither see nor change:
        // the window's cost field group, quantities included.
        {"COST_FIELDS", "ME003,ME004,ME005,ME006,ME007,ME008,ME009,ME010,ME011,ME012,ME013,ME014"},
    };
    for (const auto& [name, value] : definition)
      InsertRow(storage, "PMV_PROGRAM", {{"PROGRAM_ID", kProgramId}, {"NAME", name}, {"VALUE", value}});
    // The program master row every company shares.
    storage.Execute("DELETE FROM ADMMB WHERE COMPANY = '' AND MB001 = ?", {kProgramId});
    // The shared row (COMPANY '') was deleted just before, so a rerun does not leave two copies.
    InsertRow(storage, "ADMMB",
              {{"COMPANY", ""}, {"MB001", kProgramId}, {"MB002", "产品成本维护作业"}, {"MB003", "PMV21R"},
               {"MB009", "Y"}, {"MB011", "Product Cost Maintenance"}, {"MB012", "產品成本維護作業"},
               {"MB013", "Product Cost Maintenance"}, {"FLAG", 1}});
  });
}

void AddDemoCompany(IStorage& storage) {
  InTransaction(storage, [&] {
    InsertRow(storage, "PMV_COMPANY", {{"COMPANY", kDemoCompany}, {"NAME", "演示公司"}});
    for (const char* group : {"ADMIN", "COST", "GUEST"})
      InsertRow(storage, "PMV_GROUP", {{"COMPANY", kDemoCompany}, {"GROUP_ID", group}, {"NAME", group}});
    struct User {
      const char* id;
      const char* name;
      const char* group;
      const char* power;
    };
    const User users[] = {{kDemoUserFull, "成本主管", "ADMIN", kPowerFull},
                          {kDemoUserNoCost, "成本文员", "COST", kPowerNoCost},
                          {kDemoUserBrowse, "访客", "GUEST", kPowerBrowse},
                          {kDemoUserNoDelete, "成本助理", "COST", kPowerNoDelete}};
    // Each user gets a PMV_USER row and one PMV_RIGHT row on PMV21 carrying that user's power
    // string.
    for (const auto& u : users) {
      InsertRow(storage, "PMV_USER",
                {{"COMPANY", kDemoCompany}, {"USER_ID", u.id}, {"NAME", u.name}, {"USR_GROUP", u.group},
                 {"LANGUAGE", "zh_CN"}});
      InsertRow(storage, "PMV_RIGHT",
                {{"COMPANY", kDemoCompany}, {"SUBJECT", u.id}, {"PROGRAM_ID", kProgramId},
                 {"POWER_DATA", u.power}, {"GROUP_LIST", "'ADMIN','COST'"}, {"EX_POWER", ""},
                 {"BASE_LIMITED", ""}});
    }

    // Sys011 is the value ClosedPeriodRefusal reads: its first six characters, 202507, close every
    // demo month from 2024-01 through 2025-06.
    const std::pair<const char*, const char*> params[] = {
        {"SYS001", "1"},        {"SYS002", "/"},       {"SYS003", "RMB"},     {"Sys011", "20250701"},
        {"sys068", "3"},        {"SYS150", "Y"},       {"SYS151", "500"},     {"SYS053", "1"},
        {"VXT002", "演示公司"}, {"VXT001", "DEMO"},
    };
    for (const auto& [name, value] : params)
      InsertRow(storage, "PMV_SYSPARAM", {{"COMPANY", kDemoCompany}, {"NAME", name}, {"VALUE", value}});

    struct Currency {
      const char* code;
      const char* name;
      int price, money, unitCost, amount;
    };
    // The four numbers go to MF003 to MF006 in the order price, money, unit cost, amount.
    const Currency currencies[] = {{"RMB", "人民币", 2, 2, 4, 2}, {"USD", "美元", 4, 2, 4, 2},
                                   {"NTD", "新台币", 2, 0, 4, 0}};
    for (const auto& c : currencies)
      InsertRow(storage, "CMSMF",
                Merge(Audit(kDemoUserFull, "ADMIN"),
                      {{"MF001", c.code}, {"MF002", c.name}, {"MF003", c.price}, {"MF004", c.money},
                       {"MF005", c.unitCost}, {"MF006", c.amount}}));

    // Number limits: 15 digits in all, as many as the double columns (and the
    // client's float fields) keep exactly.
    for (const char* f : {"ME003", "ME004", "ME005", "ME006", "ME014"})
      InsertRow(storage, "NUMFD",
                Merge(Audit(kDemoUserFull, "ADMIN"), {{"FD001", "CSTME"}, {"FD002", f}, {"FD003", 15}, {"FD004", 3}}));
    // The two loops together give limits to all twelve fields of COST_FIELDS: ME003 to ME006 and
    // ME014 with 3 in FD004, ME007 to ME013 with 2.
    for (const char* f : {"ME007", "ME008", "ME009", "ME010", "ME011", "ME012", "ME013"})
      InsertRow(storage, "NUMFD",
                Merge(Audit(kDemoUserFull, "ADMIN"), {{"FD001", "CSTME"}, {"FD002", f}, {"FD003", 15}, {"FD004", 2}}));

    InsertRow(storage, "ADMMD",
              Merge(Audit(kDemoUserFull, "ADMIN"),
                    {{"MD001", "CSTME"}, {"MD002", "UDF01"}, {"MD003", "备注"}, {"MD004", "Remark"},
                     {"MD005", "備註"}}));

    // User-defined fields of the product cost records: the item's name,
    // looked up whenever the item changes, and the cost centre a new record
    // starts with.
    for (const auto& [field, zh, en, zht] :
         {std::tuple{"UDF02", "品名", "Item name", "品名"}, std::tuple{"UDF03", "成本中心", "Cost centre", "成本中心"}})
      InsertRow(storage, "ADMMD",
                Merge(Audit(kDemoUserFull, "ADMIN"),
                      {{"MD001", "CSTME"}, {"MD002", field}, {"MD003", zh}, {"MD004", en}, {"MD005", zht}}));
    InsertRow(storage, "ADMTK",
              Merge(Audit(kDemoUserFull, "ADMIN"), {{"TK001", "CST"}, {"TK002", "成本自定义栏位"}, {"TK003", "Y"}}));
    struct UdfDefinition {
      const char* seq;
      const char* source;
      const char* target;
      int order;
      const char* related;
      const char* key;
    };
    // UDF02 reads INVMB.MB002 of the item the record's ME001 names; UDF03's source is the quoted
    // text 'MAIN', which the counter service's QueryUdfData returns as it stands, with no related
    // field.
    const UdfDefinition udfs[] = {{"0001", "INVMB.MB002", "UDF02", 1, "CSTME.ME001", "CST-UDF02"},
                                  {"0002", "'MAIN'", "UDF03", 2, "", "CST-UDF03"}};
    for (const auto& u : udfs)
      InsertRow(storage, "ADMTL",
                Merge(Audit(kDemoUserFull, "ADMIN"),
                      {{"TL001", "CST"}, {"TL002", u.seq}, {"TL003", kProgramId}, {"TL004", u.source},
                       {"TL005", "Z01"}, {"TL006", u.target}, {"TL010", "Y"}, {"TL011", u.order},
                       {"TL012", u.related}, {"TL013", u.key}}));

    const char* kinds[] = {"成品", "半成品", "组件", "模块", "套件"};
    const char* units[] = {"PCS", "SET", "KG", "M"};
    DemoRandom random(20240101u);
    std::vector<std::string> items;
    // Fifty items A0001 to A0050; item 7, for example, gets kinds[2] with "07" as its name, unit
    // units[3] and model dimensions 10 and 27.
    for (int i = 1; i <= 50; ++i) {
      char code[16], name[64], model[64];
      std::snprintf(code, sizeof code, "A%04d", i);
      std::snprintf(name, sizeof name, "%s%02d", kinds[i % 5], i);
      std::snprintf(model, sizeof model, "规格-%d*%d", 10 + i % 7, 20 + i % 11);
      items.emplace_back(code);
      // Only item 1 gets a document number and version, matching the PMV_DOCUMENT row written
      // next.
      InsertRow(storage, "INVMB",
                Merge(Audit(kDemoUserFull, "ADMIN"),
                      {{"MB001", code}, {"MB002", name}, {"MB003", model}, {"MB004", units[i % 4]},
                       {"MB005", "P"}, {"MB030", i == 1 ? "DOC-A0001" : ""}, {"MB031", i == 1 ? "1" : ""}}));
    }
    // The one item with a document.
    InsertRow(storage, "PMV_DOCUMENT",
              {{"COMPANY", kDemoCompany}, {"DOC_ID", "DOC-A0001"}, {"VERSION", "1"}, {"FILE_NAME", "A0001.txt"},
               {"CONTENT", "A0001 工艺说明\n1. 下料\n2. 加工\n3. 检验\n"}});

    // One colour condition of the product cost window: large production
    // in dark red on light orange, shown to the manager.
    InsertRow(storage, "ADMNH",
              Merge(Audit(kDemoUserFull, "ADMIN"),
                    {{"NH001", "PMV21"},
                     {"NH002", "产量大于900"},
                     {"NH003",
                      "<colormanager><head><component name=\"gdHead\" enable=\"Y\">"
                      "<condition value=\"CSTME.ME003 &gt; 900\" colorx=\"128\" bkcolor=\"10542335\" "
                      "msg=\"产量大于900\"/></component></head></colormanager>"}}));
    // Stores the colour-manage setting for the manager's PMV21 window, the user the colour
    // condition above is meant for.
    InsertRow(storage, "PMV_USERDEFINE",
              {{"COMPANY", kDemoCompany}, {"USER_ID", kDemoUserFull}, {"PROGRAM_ID", "PMV21"},
               {"NAME", "InputSettings003"},
               {"VALUE", "<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>"}});

    // Cost records for the 24 months 2024-01 to 2025-12 of every item.
    for (const auto& item : items) {
      // 24 months per item, 1200 cost rows in all: m = 13 gives year 2024 + 1 and month 2, ym
      // "202502".
      for (int m = 0; m < 24; ++m) {
        char ym[8];
        std::snprintf(ym, sizeof ym, "%04d%02d", 2024 + m / 12, m % 12 + 1);
        // Between never reaches 1000, but rounding can, so the produced quantity is a whole number
        // from 50 to 1000.
        double produced = Round(random.Between(50, 1000), 0);
        // Elements of a braced list are evaluated left to right, so the random draws happen in the
        // written order and the figures stay reproducible; ME007 to ME010 scale with the produced
        // quantity, the rest are drawn on their own.
        InsertRow(storage, "CSTME",
                  Merge(Audit(kDemoUserFull, "ADMIN"),
                        {{"ME001", item}, {"ME002", ym}, {"ME003", produced},
                         {"ME004", Round(random.Between(0, 200), 0)}, {"ME005", Round(random.Between(0, 50), 0)},
                         {"ME006", Round(random.Between(0, 50), 0)}, {"ME014", Round(random.Between(0, 30), 0)},
                         {"ME007", Round(produced * random.Between(5, 20), 2)},
                         {"ME008", Round(produced * random.Between(1, 5), 2)},
                         {"ME009", Round(produced * random.Between(1, 4), 2)},
                         {"ME010", Round(produced * random.Between(0, 2), 2)},
                         {"ME011", Round(random.Between(0, 500), 2)}, {"ME012", Round(random.Between(0, 300), 2)},
                         {"ME013", Round(random.Between(0, 200), 2)}}));
      }
    }
  });
}

}  // namespace appserver
