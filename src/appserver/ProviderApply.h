#pragma once
// One apply of a client's change log to a provider's table. Made per call,
// it runs the changes in one transaction with a savepoint per row, one
// operation per step: key condition, read the current row, rights, insert,
// update, delete. A refused row is an error of that row; more errors than
// allowed (max errors >= 0) roll the whole apply back.
//
// The audit columns belong to the server: an insert takes the owner, company
// and date from the connection, a modify never changes them and sets the
// modifier, the date and the next FLAG itself. An update or delete must carry
// the FLAG it read; the row is written only while the stored FLAG still is
// that one. Where what the client holds differs from what was stored, the
// stored values come back as refreshed values.

#include <optional>
#include <string>
#include <vector>

#include "appserver/Providers.h"

namespace appserver {

class TProviderApply {
 public:
  TProviderApply(TServerSession& session, const ProviderDef& def, TDelta delta);
  TApplyResult Run(int maxErrors);

  // Every change refused for the same reason (the provider cannot write).
  static TApplyResult RefuseAll(const TDelta& delta, int code, const std::string& message);

 private:
  // The stored row of a key: the delta's own columns at their delta indexes.
  struct TCurrentRow {
    Variant values;
    std::string creator, group;
    bool permitted = true;  // within the user's base-data limits
  };
  // A delta field that is a column of the table.
  struct TOwnColumn {
    const ColumnDef* def;
    int index;
  };

  int IndexOf(const std::string& name) const;
  std::string KeyText(const Variant& values) const;
  std::string KeyCondition(const Variant& values, std::vector<Variant>& params) const;
  std::optional<TCurrentRow> ReadCurrent(const Variant& keys) const;
  bool CostChanged(const TDeltaChange& change) const;
  // Whether an insert or modify puts the row outside the base-data limits.
  bool OutsideLimits(const TDeltaChange& change) const;
  // The reason the user may not make this change, or "".
  std::string RightsRefusal(const TDeltaChange& change, const TCurrentRow* current) const;
  // The audit values the server writes with this change (none for a delete).
  std::vector<std::pair<std::string, Variant>> ServerAudit(const TDeltaChange& change) const;
  // Reports the stored row when the client's values of the audit columns
  // (its row: base overlaid with the change's values) differ from it.
  void RefreshAudit(const TDeltaChange& change, Variant row,
                    const std::vector<std::pair<std::string, Variant>>& stored);

  void ApplyRow(const TDeltaChange& change, TApplyError& error);
  void Insert(const TDeltaChange& change, TApplyError& error);
  void Update(const TDeltaChange& change, const TCurrentRow& current, TApplyError& error);
  void Delete(const TDeltaChange& change, const TCurrentRow& current, TApplyError& error);
  // Runs an update or delete of the row the change read (key and FLAG).
  void WriteReadRow(std::string sql, std::vector<Variant> params, const TDeltaChange& change,
                    const TCurrentRow& current, TApplyError& error);

  TServerSession& session_;
  const ProviderDef& def_;
  const TableDef& table_;
  TDelta delta_;
  std::vector<TOwnColumn> own_;
  bool hasFlag_ = false;
  bool audit_ = false;
  TApplyResult result_;
};

}  // namespace appserver
