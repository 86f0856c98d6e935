#pragma once
// An application server held in memory: named providers over tables of rows.
// Tests and benchmarks use it in place of a real server; it follows the
// provider rules of DataPacket.h (paging, apply in one transaction with max
// errors, rows found by key and checked against their original values).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/data/DataPacket.h"

class TMemoryProviderServer : public IProviderServer {
 public:
  // A table: metadata and rows (each an array of one value per field).
  struct TTable {
    TPacketMetaData Fields;
    std::vector<Variant> Rows;
    std::string LastCondition, LastOrder;  // of the last data request
    size_t Cursor = 0;                     // next row GetRecords hands out
    int Requests = 0;                      // GetRecords calls
    int Applies = 0;                       // ApplyUpdates calls
    // Refuses a change with a message (non-empty) before it is tried.
    std::function<std::string(const TDeltaChange&)> Refuse;
  };

  // Adds (or replaces) a provider.
  TTable& AddProvider(const std::string& name, TPacketMetaData fields, std::vector<Variant> rows = {});
  TTable& Table(const std::string& name);  // Exception when unknown

  std::vector<std::string> GetProviderNames() override;
  Variant DataRequest(const std::string& provider, const Variant& data) override;
  Variant GetRecords(const std::string& provider, int count, int options) override;
  Variant ApplyUpdates(const std::string& provider, const Variant& delta, int maxErrors) override;

 private:
  std::map<std::string, TTable> tables_;
};
