// Fetching every row of a 1,000,000-row CSTME in packets through the socket
// server, beside reading the same rows of the same query straight from SQLite
// in the same run:
//   build/bin/bench_appserver_fetch
// Counters: rows_per_s of each; the ratio is their quotient. The client
// dataset's run also gives store_bytes_per_row, the memory its rows take,
// beside raw_bytes_per_row, the bytes of the values (text bytes, 8 per float,
// 4 per integer, none for a null). bench/compare fetch runs the first beside
// the bare peer bench_bare_sqlite_fetch.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "BenchServer.h"
#include "BigDatabase.h"
#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "appserver/SqlText.h"
#include "platform/data/DBClient.h"
#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"

using namespace appserver;

namespace {

using bench::BigDatabase;
using bench::kRows;

void BM_FetchThroughSocket(benchmark::State& state) {
  const int packet = static_cast<int>(state.range(0));
  const std::string db = BigDatabase();
  bench::TBenchServer server(db);
  int64_t rows = 0;
  for (auto _ : state) {
    TSocketConnection connection(nullptr);
    bench::ConnectAsDemoUser(connection, server.Port());
    auto providers = ProviderServerOf(connection.AppServer());
    providers->DataRequest("pvdMain", EncodeDataRequest("", ""));
    bool more = true, first = true;
    while (more) {
      TDataPacket p = DecodeDataPacket(providers->GetRecords("pvdMain", packet, first ? grReset : 0));
      first = false;
      rows += p.Rows.HighBound() - p.Rows.LowBound() + 1;
      more = p.More;
    }
  }
  if (rows != kRows * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong row count");
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// The same provider called in this process: what the packets cost without
// the socket and the encoding.
void BM_FetchInProcess(benchmark::State& state) {
  const int packet = static_cast<int>(state.range(0));
  const std::string db = BigDatabase();
  int64_t rows = 0;
  for (auto _ : state) {
    TAppServerObject server(db);
    server.Connect(Variant::ArrayOf({kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true}));
    server.DataRequest("pvdMain", EncodeDataRequest("", ""));
    bool more = true, first = true;
    while (more) {
      TDataPacket p = DecodeDataPacket(server.GetRecords("pvdMain", packet, first ? grReset : 0));
      first = false;
      rows += p.Rows.HighBound() - p.Rows.LowBound() + 1;
      more = p.More;
    }
  }
  if (rows != kRows * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong row count");
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// Bytes of the values of the first rows of the query: text bytes, 8 per
// float, 4 per integer, nothing for a null.
double RawRowBytes(const std::string& db) {
  auto storage = OpenStorage(db);
  auto cursor = storage->OpenCursor(TranslateSql(bench::kCostQuery, SqlDialect::SQLite), {kDemoCompany});
  std::vector<Row> rows;
  cursor->Fetch(10000, rows);
  double total = 0;
  for (const Row& row : rows)
    for (const Variant& v : row) total += v.IsNull() ? 0 : v.IsText() ? v.AsString().size() : v.Type() == VarType::Double ? 8 : 4;
  return rows.empty() ? 0 : total / static_cast<double>(rows.size());
}

// The whole path: the client dataset of a program fetching every row through
// the socket server, in packets of the given size.
void BM_FetchIntoClientDataSet(benchmark::State& state) {
  const int packet = static_cast<int>(state.range(0));
  const std::string db = BigDatabase();
  bench::TBenchServer server(db);
  int64_t rows = 0;
  double storeBytes = 0;
  for (auto _ : state) {
    TSocketConnection connection(nullptr);
    bench::ConnectAsDemoUser(connection, server.Port());
    TClientDataSet cds(nullptr);
    cds.SetRemoteServer(&connection);
    cds.SetProviderName("pvdMain");
    cds.SetPacketRecords(packet);
    cds.DataRequest(EncodeDataRequest("", ""));
    cds.Open();
    cds.FetchAll();
    rows += cds.RecordCount();
    storeBytes = static_cast<double>(cds.StoreBytes()) / cds.RecordCount();
    cds.Close();
    cds.SetRemoteServer(nullptr);
  }
  if (rows != kRows * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong row count");
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["store_bytes_per_row"] = storeBytes;
  state.counters["raw_bytes_per_row"] = RawRowBytes(db);
}

void BM_ReadStraightFromSqlite(benchmark::State& state) {
  const std::string db = BigDatabase();
  int64_t rows = 0;
  for (auto _ : state) {
    auto storage = OpenStorage(db);
    std::string sql = TranslateSql(bench::kCostQuery, SqlDialect::SQLite);
    auto cursor = storage->OpenCursor(sql, {kDemoCompany});
    std::vector<Row> part;
    bool more = true;
    while (more) {
      part.clear();
      more = cursor->Fetch(1000, part);
      rows += static_cast<int64_t>(part.size());
      benchmark::DoNotOptimize(part.data());
    }
  }
  if (rows != kRows * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong row count");
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReadStraightFromSqlite)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FetchInProcess)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FetchThroughSocket)->Arg(40)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FetchIntoClientDataSet)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveBigDatabase();
  return 0;
}
