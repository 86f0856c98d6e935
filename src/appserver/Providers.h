#pragma once
// Providers: a query of one table (with joined columns) served in packets,
// and the apply of a client's change log to that table.
//
// Records come in a stable order: the client's order, then the table's key
// fields. An apply is one transaction (with max errors >= 0); it writes only
// the table's own columns; an update or delete finds its row by the key and
// the FLAG it read, and a row not found is an error of that row naming the
// reason. The user's rights decide which inserts, updates and deletes are
// allowed at all.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/Schema.h"
#include "appserver/Session.h"
#include "appserver/SqlParser.h"
#include "platform/data/DataPacket.h"

namespace appserver {

// Error codes of refused rows in an apply answer.
enum ApplyErrorCode : int {
  kRowChanged = 1,     // changed by another user since it was read
  kRowDeleted = 2,     // deleted by another user
  kRowDuplicate = 3,   // the key exists already
  kRowNotAllowed = 4,  // the user's rights do not allow it
  kRowInvalid = 5,     // the change itself is wrong (unknown field, no key)
  kRowDatabase = 6,    // the database refused it
};

// A coloured control of the program's window: for each record the first
// rule whose condition holds gives the info text of the column named after
// the control ("bkcolor=N;colorx=N"; empty when no rule holds).
struct ColorRule {
  std::string condition;  // client dialect, checked like a client's condition
  std::string info;
};
struct ColorColumn {
  std::string name;
  std::vector<ColorRule> rules;
};

struct ProviderDef {
  std::string select;                 // the query without WHERE/ORDER BY (client dialect)
  const TableDef* table = nullptr;    // the table applies write to
  std::string fixedCondition;         // always applied, with "?" values
  std::vector<Variant> fixedParams;
  // The detail table a condition's counting sub-query may read, and the
  // tables it may join (none: no sub-query).
  const TableDef* detailTable = nullptr;
  std::vector<const TableDef*> detailJoins;
  bool useTopRow = false;             // the session's row limit applies
  bool writable = true;
  bool programRights = true;          // rights from the program; else own rows only
  std::vector<std::string> costFields;  // refused for users without the cost right
  // The user's base-data limits on the table: other rows are neither read
  // nor written.
  std::vector<TBaseLimit> baseLimits;
  // Computed colour columns (the colour dataset of the program).
  std::vector<ColorColumn> colorColumns;
};

// The colour columns of a program's colour definition document (the
// enabled components of its "head" section); a document that cannot be
// read gives none.
std::vector<ColorColumn> ColorColumnsOf(const std::string& xml);

// Whether the provider's cost fields are hidden from the session's user:
// they travel as null and no condition or sort may name them.
bool HidesCostFields(const ProviderDef& def, const TServerSession& session);

// The condition that keeps a table (under its alias) to the rows the limits
// permit, "?" for every value; "" without limits; one that holds for no row
// when a limit permits no value.
BoundSql BaseLimitCondition(const std::vector<TBaseLimit>& limits, const TableDef& table, const std::string& alias);

class TTableProvider {
 public:
  TTableProvider(TServerSession& session, ProviderDef def);
  ~TTableProvider();

  void SetFixedCondition(const std::string& condition, std::vector<Variant> params);
  void DataRequest(const Variant& data);
  Variant GetRecords(int count, int options);
  Variant ApplyUpdates(const Variant& delta, int maxErrors);
  // Rows of the current query (the row limit included).
  int64_t RecordCount();

 private:
  std::string BuildSql(bool forCount, std::vector<Variant>& params) const;
  TPacketMetaData MetaData(const std::vector<std::string>& columns) const;
  void Open();

  TServerSession& session_;
  ProviderDef def_;
  SqlScope Scope() const;

  BoundSql condition_;
  std::string order_;
  std::unique_ptr<ICursor> cursor_;
  TPacketMetaData meta_;
  std::vector<size_t> hiddenFields_;  // packet fields sent as null
  std::optional<Row> lookahead_;
  bool exhausted_ = true;
};

}  // namespace appserver
