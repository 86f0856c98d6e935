#pragma once
// The tables of a company database: the ERP tables the module reads and
// writes, and the server's own tables for users, rights, program definitions,
// system parameters, message texts and per-user settings.

#include <string>
#include <string_view>
#include <vector>

#include "appserver/Storage.h"

namespace appserver {

enum class ColumnType { Text, Integer, Float, Memo };

struct ColumnDef {
  std::string name;
  ColumnType type = ColumnType::Text;
  int size = 0;  // characters of a Text column
  // "TABLE.COLUMN" whose values this column holds (an item number); a
  // base-data limit on either column limits both tables.
  std::string references;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;  // the audit fields included where the table has them
  std::vector<std::string> keys;  // the key of a row within its company (as clients know it)
  // Rows belong to one company: the primary key begins with COMPANY, so the
  // same key may exist in every company.
  bool companyKey = false;
  // Rows of the company '' are the shared base data every company reads
  // beside its own (the company's row first where both have a key).
  bool sharedRows = false;

  const ColumnDef* Find(std::string_view column) const;  // without regard to case
  bool HasAuditFields() const { return Find("FLAG") != nullptr; }
};

// The audit fields every ERP table carries, in this order.
const std::vector<std::string>& AuditFieldNames();

// All tables, ERP tables first.
const std::vector<TableDef>& Tables();
const TableDef* FindTable(std::string_view name);  // without regard to case

// Whether a column name (without a table qualifier) belongs to a text column
// of any table; used to tell concatenation from addition.
bool IsTextColumn(std::string_view column);

// The columns that hold the same values as table.column: itself, the
// column it references and every column referencing that one.
std::vector<std::pair<const TableDef*, const ColumnDef*>> SameValueColumns(const TableDef& table,
                                                                           const ColumnDef& column);

// CREATE TABLE statements for the dialect.
std::string SchemaScript(SqlDialect dialect);

// Creates every table that does not exist yet and brings existing ones to
// this shape, keeping every row: missing columns are added, a primary key
// that lacks COMPANY is made again with it (a null company becoming the
// shared ''). Running it again changes nothing. EStorageError, with nothing
// changed, when the rows do not fit the new key.
void CreateSchema(IStorage& storage);

}  // namespace appserver
