/*
 * Applies a client's change log to one provider table inside a single storage transaction. Run
 * checks the key fields and then walks the changes; each goes through the closed-period check and
 * ApplyRow, which reads the stored row, checks rights and calls Insert, Update or Delete.
 * ColumnValue fits each value to its column. An update or delete is written by WriteReadRow only
 * while the key and FLAG still match. Errors and refreshed rows collect in result_, which Run
 * returns with the commit state.
 */
#include "appserver/ProviderApply.h"

#include <map>

#include "appserver/ClosedPeriod.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/SysUtils.h"

namespace appserver {
namespace {

// A value of a change as the column stores it. Exception naming the column
// when it does not fit (SQLite would store anything).
Variant ColumnValue(const ColumnDef& column, const Variant& value) {
  // Both empty and null values become SQL NULL before any type check.
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  try {
    switch (column.type) {
      case ColumnType::Float:
        return Variant(value.AsDouble());
      case ColumnType::Integer:
        return Variant(value.AsInt64());
      case ColumnType::Text: {
        std::string text = value.AsString();
        size_t characters = 0;
        for (unsigned char c : text)
          if ((c & 0xC0) != 0x80) ++characters;
        if (column.size > 0 && characters > static_cast<size_t>(column.size))
          throw Exception(column.name + " holds at most " + std::to_string(column.size) + " characters");
        return Variant(text);
      }
      case ColumnType::Memo:
        return Variant(value.AsString());
    }
  } catch (const EVariantError&) {
    // Conversion failures of any branch become one message that names the column and the value.
    throw Exception("The value of " + column.name + " is not of its type: " + VarToStr(value));
  }
  // Column types not handled above keep the client's value as it is.
  return value;
}

bool IsAuditField(const std::string& name) {
  // Case-insensitive, so "flag" matches "FLAG".
  for (const auto& audit : AuditFieldNames())
    if (SameText(audit, name)) return true;
  return false;
}

}  // namespace

TProviderApply::TProviderApply(TServerSession& session, const ProviderDef& def, TDelta delta)
    : session_(session), def_(def), table_(*def.table), delta_(std::move(delta)) {
  // Pairs each delta field that is also a table column with its delta index; delta fields the
  // table lacks are never read or written.
  for (size_t i = 0; i < delta_.Fields.size(); ++i) {
    const ColumnDef* c = table_.Find(delta_.Fields[i].Name);
    if (c) own_.push_back({c, static_cast<int>(i)});
  }
  // Optimistic locking needs FLAG both in the table and in the fields the client sent.
  hasFlag_ = table_.Find("FLAG") != nullptr && IndexOf("FLAG") >= 0;
  audit_ = table_.HasAuditFields();
}

// Each change gets the same code and message, so the error count equals the number of changes, and
// nothing is committed.
TApplyResult TProviderApply::RefuseAll(const TDelta& delta, int code, const std::string& message) {
  TApplyResult result;
  for (const auto& change : delta.Changes) result.Errors.push_back({change.RowId, code, message, "", Variant()});
  result.ErrorCount = static_cast<int>(result.Errors.size());
  result.Committed = false;
  return result;
}

// First case-insensitive match among the delta fields, or -1.
int TProviderApply::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < delta_.Fields.size(); ++i)
    if (SameText(delta_.Fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Gives error context such as "ID=5, LINE=2", with the key fields in table key order.
std::string TProviderApply::KeyText(const Variant& values) const {
  std::string text;
  for (const auto& key : table_.keys) {
    if (!text.empty()) text += ", ";
    text += key + "=" + VarToStr(values.At(IndexOf(key)));
  }
  return text;
}

std::string TProviderApply::KeyCondition(const Variant& values, std::vector<Variant>& params) const {
  std::string where;
  for (const auto& key : table_.keys) {
    where += (where.empty() ? "" : " AND ") + key + " = ?";
    params.push_back(values.At(IndexOf(key)));
  }
  // Rows of another company are never this connection's.
  if (audit_) {
    where += " AND COMPANY = ?";
    params.push_back(session_.Company());
  }
  return where;
}

std::optional<TProviderApply::TCurrentRow> TProviderApply::ReadCurrent(const Variant& keys) const {
  std::vector<Variant> params;
  std::string list;
  // Own columns come first in the select list, so result column i belongs to own_[i].
  for (const auto& c : own_) list += (list.empty() ? "" : ", ") + c.def->name;
  // CREATOR and USR_GROUP follow the own columns; they are needed for the edit and delete rights.
  if (audit_) list += ", CREATOR, USR_GROUP";
  std::vector<const TBaseLimit*> limits;
  // Limits on columns the table lacks are skipped, both here and in OutsideLimits.
  for (const auto& limit : def_.baseLimits)
    if (const ColumnDef* column = table_.Find(limit.column)) {
      list += ", " + column->name;
      limits.push_back(&limit);
    }
  QueryResult r = session_.Storage().Query(
      "SELECT " + list + " FROM " + table_.name + " WHERE " + KeyCondition(keys, params), params);
  if (r.rows.empty()) return std::nullopt;
  TCurrentRow current;
  // Fields that are not table columns stay empty in the returned row.
  current.values = Variant::CreateArray(0, static_cast<int>(delta_.Fields.size()) - 1);
  for (size_t i = 0; i < own_.size(); ++i) current.values.At(own_[i].index) = r.rows[0][i];
  if (audit_) {
    current.creator = VarToStr(r.rows[0][own_.size()]);
    current.group = VarToStr(r.rows[0][own_.size() + 1]);
  }
  // Limit columns start after the own columns and, in an audited table, the two audit columns.
  const size_t first = own_.size() + (audit_ ? 2 : 0);
  for (size_t l = 0; l < limits.size(); ++l)
    if (!limits[l]->Permits(VarToStr(r.rows[0][first + l]))) current.permitted = false;
  return current;
}

bool TProviderApply::CostChanged(const TDeltaChange& change) const {
  // A user with the cost-fields right, or a provider without program rights, is never refused for
  // cost fields.
  if (session_.Rights().CostFields() == 'Y' || !def_.programRights) return false;
  for (const auto& name : def_.costFields) {
    int i = IndexOf(name);
    if (i < 0) continue;
    const Variant& v = change.NewValues.At(i);
    // In a modify any sent value counts, clearing to null included.
    if (change.Kind == ukModify && !v.IsEmpty()) return true;
    // In an insert only a non-null, nonzero value counts, so 0 or null is accepted.
    if (change.Kind == ukInsert && !v.IsEmpty() && !v.IsNull() && v.AsDouble() != 0) return true;
  }
  return false;
}

bool TProviderApply::OutsideLimits(const TDeltaChange& change) const {
  for (const auto& limit : def_.baseLimits) {
    int i = IndexOf(limit.column);
    if (!table_.Find(limit.column)) continue;
    const Variant& v = i < 0 ? Variant() : change.NewValues.At(i);
    // A modify that leaves the column as it was keeps it where it was.
    if (change.Kind == ukModify && v.IsEmpty()) continue;
    if (!limit.Permits(VarToStr(v))) return true;
  }
  return false;
}

std::string TProviderApply::RightsRefusal(const TDeltaChange& change, const TCurrentRow* current) const {
  const auto& rights = session_.Rights();
  // The stored row's limits are checked first, so a modify or delete of a record outside the
  // user's base data is refused before anything else.
  if (current && !current->permitted) return "You have no base-data right on this record";
  if (change.Kind != ukDelete && OutsideLimits(change)) return "The record would be outside your base-data rights";
  if (change.Kind == ukInsert) {
    if (def_.programRights && !rights.CanAdd()) return "You may not add records to this program";
    if (CostChanged(change)) return "You may not enter cost fields";
    return "";
  }
  const bool modify = change.Kind == ukModify;
  const std::string& user = session_.User();
  // With program rights the creator and group decide. Without them, only the creator may modify or
  // delete in an audited table, and anyone may in a table without audit columns.
  const bool mayWrite =
      def_.programRights
          ? (modify ? rights.CanEdit(current->creator, current->group, user)
                    : rights.CanDelete(current->creator, current->group, user))
          : !(audit_ && current->creator != user);
  if (!mayWrite) return modify ? "You may not change this record" : "You may not delete this record";
  if (modify && CostChanged(change)) return "You may not change cost fields";
  return "";
}

void TProviderApply::ApplyRow(const TDeltaChange& change, TApplyError& error) {
  if (change.Kind == ukInsert) {
    std::string refusal = RightsRefusal(change, nullptr);
    if (!refusal.empty()) {
      error.ErrorCode = kRowNotAllowed;
      error.Message = refusal;
    } else if (ReadCurrent(change.NewValues)) {
      error.ErrorCode = kRowDuplicate;
      error.Message = "A record with this key exists already";
    } else {
      Insert(change, error);
    }
    return;
  }
  if (audit_ && !hasFlag_) {
    // Without the FLAG it read, nothing tells whether another user changed the row since.
    error.ErrorCode = kRowInvalid;
    error.Message = "The change does not carry the FLAG of the record it read";
    return;
  }
  // The old values carry the key the client read.
  std::optional<TCurrentRow> current = ReadCurrent(change.OldValues);
  if (!current) {
    error.ErrorCode = kRowDeleted;
    error.Message = "The record was deleted by another user";
    return;
  }
  std::string refusal = RightsRefusal(change, &*current);
  if (!refusal.empty()) {
    error.ErrorCode = kRowNotAllowed;
    error.Message = refusal;
  } else if (change.Kind == ukModify) {
    Update(change, *current, error);
  } else {
    Delete(change, *current, error);
  }
}

std::vector<std::pair<std::string, Variant>> TProviderApply::ServerAudit(const TDeltaChange& change) const {
  if (!audit_ || change.Kind == ukDelete) return {};
  // The date is stored as text, for example "20240131".
  const std::string today = FormatDateTime("yyyymmdd", Now());
  if (change.Kind == ukInsert)
    return {{"COMPANY", session_.Company()}, {"CREATOR", session_.User()},  {"USR_GROUP", session_.UserGroup()},
            {"CREATE_DATE", today},          {"MODIFIER", Variant::Null()}, {"MODI_DATE", Variant::Null()},
            {"FLAG", 1}};
  // The revision after the one read: 0 to 999, 999 wraps to 0.
  // (A null one finds no row: the write reports the change of another user.)
  const Variant read = ColumnValue(*table_.Find("FLAG"), change.OldValues.At(IndexOf("FLAG")));
  // A null FLAG counts as 0, so the next one is 1.
  const int64_t flag = read.IsNull() ? 0 : read.AsInt64();
  // The +1000 keeps a negative stored FLAG from giving a negative result: -5 gives -4, then 996.
  // 999 gives 1000, then 0.
  return {{"MODIFIER", session_.User()}, {"MODI_DATE", today}, {"FLAG", ((flag + 1) % 1000 + 1000) % 1000}};
}

void TProviderApply::RefreshAudit(const TDeltaChange& change, Variant row,
                                  const std::vector<std::pair<std::string, Variant>>& stored) {
  bool differs = false;
  for (const auto& [name, value] : stored) {
    int i = IndexOf(name);
    if (i < 0) continue;
    // Null and the empty string differ here, because null-ness is compared as well as the text.
    if (row.At(i).IsNull() != value.IsNull() || VarToStr(row.At(i)) != VarToStr(value)) differs = true;
    row.At(i) = value;
  }
  // Only rows whose audit values actually changed are reported back.
  if (differs) result_.Refreshed.push_back({change.RowId, std::move(row)});
}

void TProviderApply::Insert(const TDeltaChange& change, TApplyError&) {
  std::map<std::string, Variant> values;
  // The map keeps one entry per column, sorted by name. The audit values assigned next override
  // whatever the client sent for those columns.
  for (const auto& c : own_) values[c.def->name] = ColumnValue(*c.def, change.NewValues.At(c.index));
  const auto audit = ServerAudit(change);
  for (const auto& [name, value] : audit) values[name] = value;
  std::string columns, marks;
  std::vector<Variant> params;
  for (const auto& [name, value] : values) {
    columns += (columns.empty() ? "" : ", ") + name;
    marks += std::string(marks.empty() ? "" : ", ") + "?";
    // The columns, marks and params are built in the same map order, so each ? lines up with its
    // column.
    params.push_back(value.IsEmpty() ? Variant::Null() : value);
  }
  session_.Storage().Execute("INSERT INTO " + table_.name + " (" + columns + ") VALUES (" + marks + ")", params);
  // For an insert the client's row is simply its new values.
  RefreshAudit(change, change.NewValues, audit);
}

void TProviderApply::Update(const TDeltaChange& change, const TCurrentRow& current, TApplyError& error) {
  std::vector<Variant> params;
  std::string set;
  for (const auto& c : own_) {
    const Variant& v = change.NewValues.At(c.index);
    // The audit columns are the server's: what the client sends for them is not written.
    if (v.IsEmpty() || (audit_ && IsAuditField(c.def->name))) continue;
    set += (set.empty() ? "" : ", ") + c.def->name + " = ?";
    params.push_back(ColumnValue(*c.def, v));
  }
  const auto audit = ServerAudit(change);
  for (const auto& [name, value] : audit) {
    set += (set.empty() ? "" : ", ") + name + " = ?";
    params.push_back(value);
  }
  // With nothing to set, a no-op assignment keeps the statement valid. The key and FLAG check in
  // WriteReadRow still detects a changed or deleted row.
  if (set.empty()) set = table_.keys.front() + " = " + table_.keys.front();
  WriteReadRow("UPDATE " + table_.name + " SET " + set, std::move(params), change, current, error);
  // A failed write refreshes nothing; without audit columns there is nothing to refresh.
  if (error.ErrorCode != 0 || !audit_) return;
  // The client's row after its change, against the row as stored now.
  Variant row = change.OldValues;
  for (int i = row.LowBound(); i <= row.HighBound(); ++i)
    if (!change.NewValues.At(i).IsEmpty()) row.At(i) = change.NewValues.At(i);
  auto stored = audit;
  // The columns the update keeps come from the stored row, so the client gets the real owner and
  // creation date back.
  for (const char* kept : {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE"})
    if (int i = IndexOf(kept); i >= 0) stored.push_back({kept, current.values.At(i)});
  RefreshAudit(change, std::move(row), stored);
}

void TProviderApply::Delete(const TDeltaChange& change, const TCurrentRow& current, TApplyError& error) {
  WriteReadRow("DELETE FROM " + table_.name, {}, change, current, error);
}

void TProviderApply::WriteReadRow(std::string sql, std::vector<Variant> params, const TDeltaChange& change,
                                  const TCurrentRow& current, TApplyError& error) {
  // The key condition reads the old values, and its params follow the SET params.
  sql += " WHERE " + KeyCondition(change.OldValues, params);
  if (hasFlag_) {
    const Variant& flag = change.OldValues.At(IndexOf("FLAG"));
    // SQL "= NULL" never matches, so a missing FLAG must be tested with IS NULL.
    if (flag.IsNull() || flag.IsEmpty()) {
      sql += " AND FLAG IS NULL";
    } else {
      sql += " AND FLAG = ?";
      params.push_back(flag);
    }
  }
  // A count other than one means the key or FLAG no longer matches what the client read.
  if (session_.Storage().Execute(sql, params) != 1) {
    error.ErrorCode = kRowChanged;
    error.Message = "The record was changed by another user";
    error.CurrentValues = current.values;
    // Cost fields this session may not see are nulled in the current values sent back.
    if (HidesCostFields(def_, session_))
      for (const auto& name : def_.costFields)
        if (int i = IndexOf(name); i >= 0) error.CurrentValues.At(i) = Variant::Null();
  }
}

TApplyResult TProviderApply::Run(int maxErrors) {
  // Every key field must be in the delta, or all changes are refused before a transaction starts.
  for (const auto& key : table_.keys)
    if (IndexOf(key) < 0) return RefuseAll(delta_, kRowInvalid, "The key field " + key + " is missing");

  IStorage& db = session_.Storage();
  // A negative maxErrors sets no limit. With maxErrors 2, the third error stops the apply and
  // rolls everything back.
  const bool oneTransaction = maxErrors >= 0;
  // A row that fails is undone alone (a savepoint per row) only where the
  // apply goes on after it; with MaxErrors 0 the first error rolls back all.
  const bool savepoints = maxErrors != 0;
  bool stopped = false;
  db.Begin();
  try {
    for (const auto& change : delta_.Changes) {
      const Variant& keys = change.Kind == ukInsert ? change.NewValues : change.OldValues;
      TApplyError error{change.RowId, 0, "", "", Variant()};
      try {
        if (!keys.IsArray()) throw EDataPacketError("The change has no values");
        error.Context = table_.name + ": " + KeyText(keys);
        // The savepoint is set after the checks that only read the change, so an exception there
        // leaves no savepoint open.
        if (savepoints) db.Execute("SAVEPOINT pmv21_row");
        try {
          // The closed-period check runs before any read or rights check of the row.
          error.Message = ClosedPeriodRefusal(session_, table_.name, delta_, change);
          if (!error.Message.empty()) error.ErrorCode = kRowNotAllowed; else ApplyRow(change, error);
        } catch (const EStorageError& e) {
          error.ErrorCode = kRowDatabase;
          error.Message = e.Message();
        } catch (const Exception& e) {
          // A change that does not fit the fields it names.
          error.ErrorCode = kRowInvalid;
          error.Message = e.Message();
        }
        if (savepoints) {
          // Undoes only this row's partial writes; the savepoint is released in both cases so none
          // accumulate.
          if (error.ErrorCode != 0) db.Execute("ROLLBACK TO SAVEPOINT pmv21_row");
          db.Execute("RELEASE SAVEPOINT pmv21_row");
        }
      } catch (const EStorageError&) {
        // The transaction itself is gone (a lost connection): nothing of it stays.
        throw;
      } catch (const Exception& e) {
        // A message already set by the inner handlers is kept; otherwise this covers a change
        // without values or an unreadable key.
        if (error.ErrorCode == 0) {
          error.ErrorCode = kRowInvalid;
          error.Message = e.Message();
        }
      }
      if (error.ErrorCode != 0) {
        result_.Errors.push_back(error);
        // A row that fails is recorded before the limit test, so the limit counts it.
        if (oneTransaction && static_cast<int>(result_.Errors.size()) > maxErrors) {
          stopped = true;
          break;
        }
      }
    }
    // ErrorCount is set on both paths, so it also counts errors of a rolled-back apply.
    result_.ErrorCount = static_cast<int>(result_.Errors.size());
    if (stopped) {
      db.Rollback();
      result_.Committed = false;
    } else {
      db.Commit();
      result_.Committed = true;
    }
  } catch (...) {
    // Any escaping exception, storage failures included, leaves no open transaction behind.
    if (db.InTransaction()) db.Rollback();
    throw;
  }
  return result_;
}

}  // namespace appserver
