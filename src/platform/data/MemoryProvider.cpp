#include "platform/data/MemoryProvider.h"

#include "platform/sys/SysUtils.h"

namespace {

bool SameValue(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull() || a.IsEmpty() || b.IsEmpty())
    return (a.IsNull() || a.IsEmpty()) == (b.IsNull() || b.IsEmpty());
  try {
    return a == b;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

TMemoryProviderServer::TTable& TMemoryProviderServer::AddProvider(const std::string& name,
                                                                   TPacketMetaData fields,
                                                                   std::vector<Variant> rows) {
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
  for (auto& [name, table] : tables_) names.push_back(name);
  return names;
}

Variant TMemoryProviderServer::DataRequest(const std::string& provider, const Variant& data) {
  TTable& t = Table(provider);
  DecodeDataRequest(data, t.LastCondition, t.LastOrder);
  return Variant();
}

Variant TMemoryProviderServer::GetRecords(const std::string& provider, int count, int options) {
  TTable& t = Table(provider);
  ++t.Requests;
  if (options & grReset) t.Cursor = 0;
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
  if (delta.Fields.size() != t.Fields.size()) throw Exception("The delta does not match provider " + provider);
  std::vector<size_t> keys;
  for (size_t i = 0; i < t.Fields.size(); ++i)
    if (t.Fields[i].Flags & pfKey) keys.push_back(i);
  std::vector<Variant> rows = t.Rows;  // the transaction
  TApplyResult result;
  auto find = [&](const Variant& values) -> long {
    for (size_t r = 0; r < rows.size(); ++r) {
      bool match = true;
      for (size_t k : keys)
        if (!SameValue(rows[r].At(static_cast<int>(k)), values.At(static_cast<int>(k)))) {
          match = false;
          break;
        }
      if (match) return static_cast<long>(r);
    }
    return -1;
  };
  for (const TDeltaChange& c : delta.Changes) {
    if (maxErrors >= 0 && result.ErrorCount > maxErrors) break;
    TApplyError err;
    err.RowId = c.RowId;
    std::string refused = t.Refuse ? t.Refuse(c) : std::string();
    if (refused.empty()) {
      if (c.Kind == ukInsert) {
        if (!keys.empty() && find(c.NewValues) >= 0) refused = "Key violation";
        else rows.push_back(c.NewValues);
      } else {
        const long r = find(c.OldValues);
        if (r < 0) {
          refused = "Record not found or changed by another user";
        } else {
          for (size_t f = 0; f < t.Fields.size() && refused.empty(); ++f)
            if (!SameValue(rows[r].At(static_cast<int>(f)), c.OldValues.At(static_cast<int>(f)))) {
              refused = "Record not found or changed by another user";
              err.CurrentValues = rows[r];
            }
          if (refused.empty()) {
            if (c.Kind == ukDelete) {
              rows.erase(rows.begin() + r);
            } else {
              for (size_t f = 0; f < t.Fields.size(); ++f)
                if (!c.NewValues.At(static_cast<int>(f)).IsEmpty())
                  rows[r].At(static_cast<int>(f)) = c.NewValues.At(static_cast<int>(f));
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
  result.Committed = maxErrors < 0 || result.ErrorCount <= maxErrors;
  if (result.Committed) t.Rows = std::move(rows);
  return EncodeApplyResult(result);
}
