/*
 * Serves named in-memory tables through the provider interface. AddProvider registers a table
 * under its upper-cased name, GetRecords pages through its rows with a per-table cursor, and
 * ApplyUpdates replays a decoded delta against a copy of the rows. Each update or delete finds its
 * row by key fields through RowFinder, then checks every field against the change's old values
 * before touching it, and inserts are refused when the key already exists. The finder holds
 * references to the copy and its deleted-row marks, so every change to a row is bracketed by
 * Removing and Added. The copy replaces the table only when the error count stays within
 * maxErrors.
 */
#include "platform/data/MemoryProvider.h"

#include <algorithm>
#include <unordered_map>

#include "platform/sys/SysUtils.h"

namespace {

// Null and Empty count as one "no value": two of them are equal, and one of them against a real
// value is not. Otherwise Variant equality decides, and a comparison that throws an Exception
// counts as unequal.
bool SameValue(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull() || a.IsEmpty() || b.IsEmpty())
    return (a.IsNull() || a.IsEmpty()) == (b.IsNull() || b.IsEmpty());
  try {
    return a == b;
  } catch (const Exception&) {
    return false;
  }
}

// Finds the first row (in table order) whose key fields equal given values,
// as a scan comparing with SameValue would, through a hash of the key
// values. Values that compare equal hash alike: numbers (Boolean, date and
// currency included) by their value as a double, texts that read as numbers
// by that number and other texts by their bytes, Null and Empty alike.
// Without key fields the first remaining row is the one.
class RowFinder {
 public:
  // Holds references only: the rows, the deleted marks and the key list must outlive the finder,
  // and rows appended to them later are seen through them.
  RowFinder(const std::vector<Variant>& rows, const std::vector<bool>& gone, const std::vector<size_t>& keys)
      : rows_(rows), gone_(gone), keys_(keys) {}

  long Find(const Variant& values) {
    // first_ only moves forward past deleted rows, so repeated keyless calls do not rescan from
    // the start.
    if (keys_.empty()) {
      while (first_ < rows_.size() && gone_[first_]) ++first_;
      return first_ < rows_.size() ? static_cast<long>(first_) : -1;
    }
    // The index is built on the first keyed Find. When building failed, indexed_ stays false and
    // every search scans.
    Build();
    if (!indexed_) return Scan(values);
    auto it = buckets_.find(Hash(values));
    if (it == buckets_.end()) return -1;
    // A bucket may hold rows with other keys that hash alike, so KeysMatch confirms each one.
    // Buckets are kept ascending, so the first match is the earliest row in table order.
    for (size_t r : it->second)
      if (KeysMatch(rows_[r], values)) return static_cast<long>(r);
    return -1;
  }
  // Row r was appended or its values changed.
  void Added(size_t r) {
    // Before Build nothing needs recording, because Build reads every row from the vector. The
    // sorted insert keeps Find returning the earliest match.
    if (keys_.empty() || !built_ || !indexed_) return;
    std::vector<size_t>& bucket = buckets_[Hash(rows_[r])];
    bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), r), r);
  }
  // Row r is about to be deleted or changed.
  void Removing(size_t r) {
    // Must run while row r still holds its old values, because its bucket is found by hashing
    // them. An emptied bucket is dropped from the map.
    if (keys_.empty() || !built_ || !indexed_) return;
    auto it = buckets_.find(Hash(rows_[r]));
    if (it == buckets_.end()) return;
    std::vector<size_t>& bucket = it->second;
    auto at = std::lower_bound(bucket.begin(), bucket.end(), r);
    if (at != bucket.end() && *at == r) bucket.erase(at);
    if (bucket.empty()) buckets_.erase(it);
  }

 private:
  static uint64_t HashDouble(double d) {
    // SameValue treats -0 and 0 as equal, so they must hash alike.
    if (d == 0) d = 0;  // -0 and 0 alike
    return std::hash<double>()(d);
  }
  static uint64_t HashValue(const Variant& v) {
    switch (v.Type()) {
      case VarType::Empty: case VarType::Null: return 0;
      case VarType::String: {
        double d = 0;
        if (TryStrToFloat(v.AsString(), d)) return HashDouble(d);
        return std::hash<std::string>()(v.AsString()) ^ 0x9e3779b97f4a7c15ull;
      }
      // Every dispatch and array value shares one hash, so such keys fall into one bucket and only
      // KeysMatch tells them apart.
      case VarType::Dispatch: case VarType::Array: return 1;
      default: return HashDouble(v.AsDouble());
    }
  }
  uint64_t Hash(const Variant& values) const {
    uint64_t h = 0;
    // Keys combine in order, with the multiplication wrapping at 64 bits. Example: with keys {0,
    // 2}, h = (HashValue(v0) * 1000003) ^ HashValue(v2).
    for (size_t k : keys_) h = h * 1000003u ^ HashValue(values.At(static_cast<int>(k)));
    return h;
  }
  bool KeysMatch(const Variant& row, const Variant& values) const {
    for (size_t k : keys_)
      if (!SameValue(row.At(static_cast<int>(k)), values.At(static_cast<int>(k)))) return false;
    return true;
  }
  long Scan(const Variant& values) const {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (!gone_[r] && KeysMatch(rows_[r], values)) return static_cast<long>(r);
    return -1;
  }
  // built_ is set before the loop, so a build that threw is not retried.
  void Build() {
    if (built_) return;
    built_ = true;
    try {
      for (size_t r = 0; r < rows_.size(); ++r)
        if (!gone_[r]) buckets_[Hash(rows_[r])].push_back(r);
      indexed_ = true;
    } catch (const Exception&) {  // a malformed row: scan as before
      // The half-filled map is dropped, so no partial index is ever searched.
      buckets_.clear();
    }
  }

  const std::vector<Variant>& rows_;
  const std::vector<bool>& gone_;
  const std::vector<size_t>& keys_;
  std::unordered_map<uint64_t, std::vector<size_t>> buckets_;
  // Index of the first row not yet seen as deleted, used only by keyless Find.
  size_t first_ = 0;
  bool built_ = false, indexed_ = false;
};

}  // namespace

TMemoryProviderServer::TTable& TMemoryProviderServer::AddProvider(const std::string& name,
                                                                   TPacketMetaData fields,
                                                                   std::vector<Variant> rows) {
  // operator[] creates a missing entry, and assigning a fresh TTable resets the cursor, counters,
  // last request and Refuse of a replaced provider. The returned reference stays valid because
  // std::map does not move its elements on insert.
  TTable& t = tables_[UpperCase(name)];
  t = TTable();
  t.Fields = std::move(fields);
  t.Rows = std::move(rows);
  return t;
}

TMemoryProviderServer::TTable& TMemoryProviderServer::Table(const std::string& name) {
  auto it = tables_.find(UpperCase(name));
  if (it == tables_.end()) throw Exception("Provider not found: " + name);
  return it->second;
}

std::vector<std::string> TMemoryProviderServer::GetProviderNames() {
  std::vector<std::string> names;
  // Names come back upper-cased and in the map's sorted order.
  for (auto& [name, table] : tables_) names.push_back(name);
  return names;
}

Variant TMemoryProviderServer::DataRequest(const std::string& provider, const Variant& data) {
  TTable& t = Table(provider);
  // Only records the decoded condition and order on the table; the reply is an empty Variant.
  DecodeDataRequest(data, t.LastCondition, t.LastOrder);
  return Variant();
}

Variant TMemoryProviderServer::GetRecords(const std::string& provider, int count, int options) {
  TTable& t = Table(provider);
  ++t.Requests;
  if (options & grReset) t.Cursor = 0;
  // The std::min guards a cursor left beyond a table that ApplyUpdates has shrunk. A negative
  // count takes every remaining row. Example: 10 rows, cursor 8, count 5 gives n = 2, the cursor
  // becomes 10, and the more-rows flag is false.
  size_t n = t.Rows.size() - std::min(t.Cursor, t.Rows.size());
  if (count >= 0 && static_cast<size_t>(count) < n) n = count;
  Variant rows = Variant::CreateArray(0, static_cast<int>(n) - 1);
  for (size_t i = 0; i < n; ++i) rows.At(static_cast<int>(i)) = t.Rows[t.Cursor + i];
  t.Cursor += n;
  return EncodeDataPacket(t.Fields, rows, t.Cursor < t.Rows.size());
}

Variant TMemoryProviderServer::ApplyUpdates(const std::string& provider, const Variant& deltaData,
                                            int maxErrors) {
  TTable& t = Table(provider);
  ++t.Applies;
  TDelta delta = DecodeDelta(deltaData);
  // Rows are read field by field by position, so the delta must carry one value per table field.
  if (delta.Fields.size() != t.Fields.size()) throw Exception("The delta does not match provider " + provider);
  std::vector<size_t> keys;
  for (size_t i = 0; i < t.Fields.size(); ++i)
    if (t.Fields[i].Flags & pfKey) keys.push_back(i);
  // The transaction works on a copy (rows share their arrays until written);
  // deleted rows are only marked and leave the copy when it is committed.
  std::vector<Variant> rows = t.Rows;
  std::vector<bool> gone(rows.size(), false);
  RowFinder finder(rows, gone, keys);
  TApplyResult result;
  for (const TDeltaChange& c : delta.Changes) {
    // A negative maxErrors means no limit. Example: with maxErrors 0, the loop stops after the
    // first error and later changes are not tried.
    if (maxErrors >= 0 && result.ErrorCount > maxErrors) break;
    TApplyError err;
    err.RowId = c.RowId;
    std::string refused = t.Refuse ? t.Refuse(c) : std::string();
    if (refused.empty()) {
      if (c.Kind == ukInsert) {
        // A table without key fields never refuses an insert as a duplicate.
        if (!keys.empty() && finder.Find(c.NewValues) >= 0) {
          refused = "Key violation";
        } else {
          rows.push_back(c.NewValues);
          gone.push_back(false);
          finder.Added(rows.size() - 1);
        }
      } else {
        const long r = finder.Find(c.OldValues);
        if (r < 0) {
          refused = "Record not found or changed by another user";
        } else {
          const Variant& stored = rows[r];  // read without unsharing the row
          // Every field, not only the keys, must still equal its original value. On a mismatch the
          // row as it now stands goes back in the error.
          for (size_t f = 0; f < t.Fields.size() && refused.empty(); ++f)
            if (!SameValue(stored.At(static_cast<int>(f)), c.OldValues.At(static_cast<int>(f)))) {
              refused = "Record not found or changed by another user";
              err.CurrentValues = rows[r];
            }
          if (refused.empty()) {
            // Must come before the row is marked or replaced, because Removing hashes the old
            // values.
            finder.Removing(r);
            if (c.Kind == ukDelete) {
              // The row is only marked, so the indices held by the finder's buckets stay valid.
              gone[r] = true;
            } else {
              // A new array rather than writes into the stored one, which
              // would make every later copy of the table copy this row.
              std::vector<Variant> values;
              values.reserve(t.Fields.size());
              // An Empty new value means the field is unchanged. Example: stored (1, "a", 5) with
              // new values (Empty, "b", Empty) becomes (1, "b", 5).
              for (int f = 0; f <= stored.HighBound(); ++f) {
                const bool given = f < static_cast<int>(t.Fields.size()) && !c.NewValues.At(f).IsEmpty();
                values.push_back(given ? c.NewValues.At(f) : stored.At(f));
              }
              rows[r] = Variant::ArrayOf(values);
              finder.Added(r);
            }
          }
        }
      }
    }
    if (!refused.empty()) {
      err.Message = refused;
      err.ErrorCode = 1;
      err.Context = provider;
      result.Errors.push_back(std::move(err));
      ++result.ErrorCount;
    }
  }
  // Example: with maxErrors 2 and three refused changes, nothing is committed and t.Rows is left
  // as it was.
  result.Committed = maxErrors < 0 || result.ErrorCount <= maxErrors;
  if (result.Committed) {
    std::vector<Variant> kept;
    kept.reserve(rows.size());
    // Deleted rows leave only here, so indices stayed stable for the whole transaction.
    for (size_t r = 0; r < rows.size(); ++r)
      if (!gone[r]) kept.push_back(std::move(rows[r]));
    t.Rows = std::move(kept);
  }
  return EncodeApplyResult(result);
}
