#include "appserver/Schema.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "platform/sys/SysUtils.h"

namespace appserver {
namespace {

ColumnDef T(const char* name, int size) { return {name, ColumnType::Text, size, ""}; }
ColumnDef I(const char* name) { return {name, ColumnType::Integer, 0, ""}; }
ColumnDef F(const char* name) { return {name, ColumnType::Float, 0, ""}; }
ColumnDef M(const char* name) { return {name, ColumnType::Memo, 0, ""}; }

std::vector<ColumnDef> WithAudit(std::vector<ColumnDef> columns) {
  std::vector<ColumnDef> audit = {T("COMPANY", 10),     T("CREATOR", 10), T("USR_GROUP", 10),
                                  T("CREATE_DATE", 17), T("MODIFIER", 10), T("MODI_DATE", 17),
                                  I("FLAG")};
  // A table that names an audit field itself (DOCUS: CREATOR, CREATE_DATE)
  // keeps its own place for it.
  for (auto& a : audit) {
    bool present = std::any_of(columns.begin(), columns.end(),
                               [&](const ColumnDef& c) { return SameText(c.name, a.name); });
    if (!present) columns.push_back(a);
  }
  return columns;
}

std::vector<TableDef> BuildTables() {
  std::vector<TableDef> t;

  // Monthly cost of a product item.
  std::vector<ColumnDef> cstme = {T("ME001", 20), T("ME002", 6), F("ME003"), F("ME004"),
                                  F("ME005"),     F("ME006"),    F("ME007"), F("ME008"),
                                  F("ME009"),     F("ME010"),    F("ME011"), F("ME012"),
                                  F("ME013"),     F("ME014")};
  for (int i = 1; i <= 12; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "UDF%02d", i);
    cstme.push_back(T(name, 255));
  }
  for (int i = 51; i <= 62; ++i) cstme.push_back(F(("UDF" + std::to_string(i)).c_str()));
  t.push_back({"CSTME", WithAudit(cstme), {"ME001", "ME002"}});
  t.back().columns[0].references = "INVMB.MB001";

  // Item master: number, name, model text (规格), unit, class, document id and version.
  t.push_back({"INVMB",
               WithAudit({T("MB001", 20), T("MB002", 60), T("MB003", 60), T("MB004", 4),
                          T("MB005", 10), T("MB030", 40), T("MB031", 10)}),
               {"MB001"}});
  // Currencies: code, name, digits of price, money, unit cost, cost amount.
  t.push_back({"CMSMF",
               WithAudit({T("MF001", 4), T("MF002", 20), I("MF003"), I("MF004"), I("MF005"),
                          I("MF006")}),
               {"MF001"}});
  // Document sources of an item class.
  t.push_back({"CMSMV", WithAudit({T("MV001", 20), T("MV002", 40), T("MV003", 10)}), {"MV001"}});
  // Program master: id, name, print program, ..., program flag (MB009),
  // English name (MB011), traditional name (MB012), other name (MB013).
  t.push_back({"ADMMB",
               WithAudit({T("MB001", 10), T("MB002", 60), T("MB003", 10), T("MB004", 10),
                          T("MB005", 10), T("MB006", 10), T("MB007", 10), T("MB008", 10),
                          T("MB009", 1), T("MB010", 10), T("MB011", 60), T("MB012", 60),
                          T("MB013", 60)}),
               {"MB001"}});
  // Field labels: table, field, label, English label, traditional label.
  t.push_back({"ADMMD",
               WithAudit({T("MD001", 20), T("MD002", 20), T("MD003", 60), T("MD004", 60),
                          T("MD005", 60)}),
               {"MD001", "MD002"}});
  // Number limits: table, field, precision, scale.
  t.push_back({"NUMFD", WithAudit({T("FD001", 20), T("FD002", 20), I("FD003"), I("FD004")}),
               {"FD001", "FD002"}});
  // Saved query schemes.
  t.push_back({"DOCUS",
               WithAudit({T("NCONDITION", 20), T("CREATOR", 10), T("PROGRAMME", 10),
                          T("CREATE_DATE", 17), I("ActivePage"), M("VCONDITION")}),
               {"NCONDITION", "CREATOR", "PROGRAMME"}});
  // Colour definitions per program.
  t.push_back({"ADMNH", WithAudit({T("NH001", 10), T("NH002", 60), M("NH003")}), {"NH001"}});
  // Link definitions per program.
  t.push_back({"ADMMR",
               WithAudit({T("MR001", 10), T("MR002", 10), T("MR003", 20), T("MR004", 20),
                          T("MR005", 20), T("MR006", 60), T("MR007", 60), T("MR008", 60),
                          T("MR009", 60), T("MR010", 60), I("MR011")}),
               {"MR001", "MR002"}});
  // User-defined field groups and their fields.
  t.push_back({"ADMTK", WithAudit({T("TK001", 10), T("TK002", 60), T("TK003", 1)}), {"TK001"}});
  t.push_back({"ADMTL",
               WithAudit({T("TL001", 10), T("TL002", 10), T("TL003", 10), T("TL004", 60),
                          T("TL005", 10), T("TL006", 20), T("TL010", 1), I("TL011"),
                          T("TL012", 255), T("TL013", 40)}),
               {"TL001", "TL002"}});
  // Voucher formats.
  t.push_back({"WARRANT", WithAudit({T("NT001", 60), T("NT002", 10), M("NT003")}), {"NT001"}});
  // Attachments of records.
  t.push_back({"ATTACH",
               WithAudit({T("Parent", 10), T("CompanyID", 10), T("KeyValues", 255),
                          T("FileName", 255), M("Content")}),
               {"Parent", "CompanyID", "KeyValues", "FileName"}});

  // Every ERP table keeps its rows per company: COMPANY leads the primary
  // key (ATTACH has its own company column in its key). Base data may also
  // be shared; cost records and saved conditions always belong to one.
  for (auto& table : t) {
    if (!table.HasAuditFields() || table.Find("CompanyID")) continue;
    table.companyKey = true;
    table.sharedRows = table.name != "CSTME" && table.name != "DOCUS";
  }

  // The server's own tables.
  t.push_back({"PMV_COMPANY", {T("COMPANY", 10), T("NAME", 60)}, {"COMPANY"}});
  t.push_back({"PMV_GROUP", {T("COMPANY", 10), T("GROUP_ID", 10), T("NAME", 60)},
               {"COMPANY", "GROUP_ID"}});
  t.push_back({"PMV_USER",
               {T("COMPANY", 10), T("USER_ID", 10), T("NAME", 60), T("USR_GROUP", 10),
                T("LANGUAGE", 10)},
               {"COMPANY", "USER_ID"}});
  // A user's password hash (net::HashPassword), one for all the user's
  // companies; set by pmv21-admin, only read by the server.
  t.push_back({"PMV_PASSWORD", {T("USER_ID", 10), T("HASH", 255)}, {"USER_ID"}});
  // Rights of a user (or, when no user row exists, of the user's group) on a
  // program: the rights texts the program window reads.
  t.push_back({"PMV_RIGHT",
               {T("COMPANY", 10), T("SUBJECT", 10), T("PROGRAM_ID", 10), T("POWER_DATA", 255),
                T("GROUP_LIST", 255), T("EX_POWER", 255), T("BASE_LIMITED", 255)},
               {"COMPANY", "SUBJECT", "PROGRAM_ID"}});
  // Program definitions: NAME=VALUE per program (M11_TABLE, M11_KEY, ...).
  t.push_back({"PMV_PROGRAM", {T("PROGRAM_ID", 10), T("NAME", 40), M("VALUE")},
               {"PROGRAM_ID", "NAME"}});
  t.push_back({"PMV_SYSPARAM", {T("COMPANY", 10), T("NAME", 20), T("VALUE", 255)},
               {"COMPANY", "NAME"}});
  // Message texts by kind, code and language ("zh_CN", "en").
  t.push_back({"PMV_MESSAGE", {T("KIND", 1), T("CODE", 6), T("LANG", 10), T("TEXT", 255)},
               {"KIND", "CODE", "LANG"}});
  // Per-user settings documents (GetUserDefine / SetUserDefine).
  t.push_back({"PMV_USERDEFINE",
               {T("COMPANY", 10), T("USER_ID", 10), T("PROGRAM_ID", 20), T("NAME", 60),
                M("VALUE")},
               {"COMPANY", "USER_ID", "PROGRAM_ID", "NAME"}});
  // Settings documents per company and program (GetFormat).
  t.push_back({"PMV_FORMAT", {T("COMPANY", 10), T("PROGRAM_ID", 10), M("CONTENT")},
               {"COMPANY", "PROGRAM_ID"}});
  // Documents of items (INVMB.MB030 / MB031 name one), checked out by the
  // document object of the clients.
  t.push_back({"PMV_DOCUMENT",
               {T("COMPANY", 10), T("DOC_ID", 40), T("VERSION", 10), T("FILE_NAME", 255), M("CONTENT")},
               {"COMPANY", "DOC_ID", "VERSION"}});
  return t;
}

std::string ColumnSql(const ColumnDef& c, SqlDialect dialect) {
  switch (c.type) {
    case ColumnType::Text:
      return dialect == SqlDialect::PostgreSQL ? "VARCHAR(" + std::to_string(c.size) + ")"
                                               : "TEXT";
    case ColumnType::Memo:
      return "TEXT";
    case ColumnType::Integer:
      return "INTEGER";
    case ColumnType::Float:
      return dialect == SqlDialect::PostgreSQL ? "DOUBLE PRECISION" : "REAL";
  }
  return "TEXT";
}

}  // namespace

const ColumnDef* TableDef::Find(std::string_view column) const {
  for (const auto& c : columns)
    if (SameText(c.name, column)) return &c;
  return nullptr;
}

const std::vector<std::string>& AuditFieldNames() {
  static const std::vector<std::string> names = {"COMPANY",  "CREATOR",   "USR_GROUP", "CREATE_DATE",
                                                 "MODIFIER", "MODI_DATE", "FLAG"};
  return names;
}

const std::vector<TableDef>& Tables() {
  static const std::vector<TableDef> tables = BuildTables();
  return tables;
}

const TableDef* FindTable(std::string_view name) {
  for (const auto& t : Tables())
    if (SameText(t.name, name)) return &t;
  return nullptr;
}

bool IsTextColumn(std::string_view column) {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> set;
    for (const auto& t : Tables())
      for (const auto& c : t.columns)
        if (c.type == ColumnType::Text || c.type == ColumnType::Memo) set.insert(UpperCase(c.name));
    return set;
  }();
  return names.count(UpperCase(column)) != 0;
}

std::vector<std::pair<const TableDef*, const ColumnDef*>> SameValueColumns(const TableDef& table,
                                                                           const ColumnDef& column) {
  // The column every one of the family names: the referenced one.
  std::string root = column.references.empty() ? table.name + "." + column.name : column.references;
  std::vector<std::pair<const TableDef*, const ColumnDef*>> out;
  for (const auto& t : Tables())
    for (const auto& c : t.columns)
      if (SameText(t.name + "." + c.name, root) || SameText(c.references, root)) out.push_back({&t, &c});
  if (out.empty()) out.push_back({&table, &column});
  return out;
}

namespace {

bool IsKeyColumn(const TableDef& t, const ColumnDef& c) {
  return std::any_of(t.keys.begin(), t.keys.end(), [&](const std::string& k) { return SameText(k, c.name); }) ||
         (t.companyKey && SameText(c.name, "COMPANY"));
}

std::vector<std::string> PrimaryKey(const TableDef& t) {
  std::vector<std::string> key;
  if (t.companyKey) key.push_back("COMPANY");
  key.insert(key.end(), t.keys.begin(), t.keys.end());
  return key;
}

std::string ColumnDefinition(const TableDef& t, const ColumnDef& c, SqlDialect dialect) {
  std::string sql = c.name + " " + ColumnSql(c, dialect);
  if (IsKeyColumn(t, c)) sql += " NOT NULL";
  if (t.sharedRows && SameText(c.name, "COMPANY")) sql += " DEFAULT ''";
  if (SameText(c.name, "FLAG")) sql += " NOT NULL DEFAULT 0";
  return sql;
}

std::string CreateTableSql(const TableDef& t, SqlDialect dialect, const std::string& name) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + name + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) sql += (i ? ", " : "") + ColumnDefinition(t, t.columns[i], dialect);
  std::vector<std::string> key = PrimaryKey(t);
  sql += ", PRIMARY KEY (";
  for (size_t i = 0; i < key.size(); ++i) sql += (i ? ", " : "") + key[i];
  return sql + "))";
}

// The columns of an existing table (upper case) and its primary key in order;
// no columns when the table does not exist.
struct TableShape {
  std::vector<std::string> columns;
  std::vector<std::string> key;
  std::string keyName;  // PostgreSQL: the key's constraint
};

TableShape ShapeOf(IStorage& db, const TableDef& t) {
  TableShape shape;
  if (db.Dialect() == SqlDialect::SQLite) {
    std::vector<std::pair<int, std::string>> key;
    for (const auto& row : db.Query("SELECT name, pk FROM pragma_table_info(?)", {t.name}).rows) {
      shape.columns.push_back(UpperCase(VarToStr(row[0])));
      if (int position = static_cast<int>(row[1].AsInteger()); position > 0) key.push_back({position, shape.columns.back()});
    }
    std::sort(key.begin(), key.end());
    for (const auto& k : key) shape.key.push_back(k.second);
    return shape;
  }
  std::string name = LowerCase(t.name);
  for (const auto& row : db.Query("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND table_name = ? ORDER BY ordinal_position",
                                  {name}).rows)
    shape.columns.push_back(UpperCase(VarToStr(row[0])));
  if (shape.columns.empty()) return shape;
  for (const auto& row : db.Query("SELECT a.attname, c.conname FROM pg_constraint c CROSS JOIN "
                                  "LATERAL unnest(c.conkey) WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a ON "
                                  "a.attrelid = c.conrelid AND a.attnum = k.attnum WHERE c.contype = 'p' AND "
                                  "c.conrelid = to_regclass(CAST(? AS TEXT)) ORDER BY k.n",
                                  {name}).rows) {
    shape.key.push_back(UpperCase(VarToStr(row[0])));
    shape.keyName = VarToStr(row[1]);
  }
  return shape;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), UpperCase(name)) != names.end();
}

// Brings one existing table to its definition (see CreateSchema).
void Migrate(IStorage& db, const TableDef& t) {
  TableShape shape = ShapeOf(db, t);
  if (shape.columns.empty()) return;
  SqlDialect dialect = db.Dialect();
  for (const auto& c : t.columns) {
    if (Has(shape.columns, c.name)) continue;
    // Added empty; key columns get a value below.
    std::string sql = "ALTER TABLE " + t.name + " ADD COLUMN " + c.name + " " + ColumnSql(c, dialect);
    if (SameText(c.name, "FLAG")) sql += " NOT NULL DEFAULT 0";
    db.ExecuteScript(sql);
    shape.columns.push_back(UpperCase(c.name));
  }
  std::vector<std::string> wanted = PrimaryKey(t);
  for (auto& k : wanted) k = UpperCase(k);
  if (shape.key == wanted) return;
  // A key column without a value takes the empty one (for COMPANY: shared).
  for (const auto& k : wanted) {
    const ColumnDef* c = t.Find(k);
    std::string empty = c->type == ColumnType::Text || c->type == ColumnType::Memo ? "''" : "0";
    db.Execute("UPDATE " + t.name + " SET " + c->name + " = " + empty + " WHERE " + c->name + " IS NULL");
  }
  if (dialect == SqlDialect::PostgreSQL) {
    std::string sql = "ALTER TABLE " + t.name;
    if (!shape.keyName.empty()) {
      std::string quoted = "\"";
      for (char ch : shape.keyName) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      sql += " DROP CONSTRAINT " + quoted + "\",";
    }
    for (const auto& k : wanted) sql += " ALTER COLUMN " + k + " SET NOT NULL,";
    if (t.sharedRows) sql += " ALTER COLUMN COMPANY SET DEFAULT '',";
    sql += " ADD PRIMARY KEY (";
    for (size_t i = 0; i < wanted.size(); ++i) sql += (i ? ", " : "") + wanted[i];
    db.ExecuteScript(sql + ")");
    return;
  }
  // SQLite changes a key only by making the table again.
  std::string copy = "PMV21_MIGRATE_" + t.name;
  std::string columns;
  for (const auto& c : t.columns) columns += (columns.empty() ? "" : ", ") + c.name;
  db.ExecuteScript("DROP TABLE IF EXISTS " + copy);
  db.ExecuteScript(CreateTableSql(t, dialect, copy));
  db.ExecuteScript("INSERT INTO " + copy + " (" + columns + ") SELECT " + columns + " FROM " + t.name);
  db.ExecuteScript("DROP TABLE " + t.name);
  db.ExecuteScript("ALTER TABLE " + copy + " RENAME TO " + t.name);
}

}  // namespace

std::string SchemaScript(SqlDialect dialect) {
  std::string sql;
  for (const auto& t : Tables()) sql += CreateTableSql(t, dialect, t.name) + ";\n";
  return sql;
}

void CreateSchema(IStorage& storage) {
  InTransaction(storage, [&] {
    for (const auto& t : Tables()) Migrate(storage, t);
    storage.ExecuteScript(SchemaScript(storage.Dialect()));
  });
}

}  // namespace appserver
