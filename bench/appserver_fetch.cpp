// Fetching every row of a 1,000,000-row CSTME in packets through the socket
// server, beside reading the same rows of the same query straight from SQLite
// in the same run:
//   build/bin/bench_appserver_fetch
// Counters: rows_per_s of each; the ratio is their quotient.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "BigDatabase.h"
#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "appserver/SqlText.h"
#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"

using namespace appserver;

namespace {

using bench::BigDatabase;
using bench::kRows;

void BM_FetchThroughSocket(benchmark::State& state) {
  const int packet = static_cast<int>(state.range(0));
  const std::string db = BigDatabase();
  net::ObjectServerOptions options;
  options.port = 0;
  options.log = [](const std::string&) {};
  options.createObject = [db](const std::string&) -> AutomationPtr { return std::make_shared<TAppServerObject>(db); };
  net::TObjectServer server(options);
  server.Start();
  std::thread runner([&] { server.Run(); });
  int64_t rows = 0;
  for (auto _ : state) {
    TSocketConnection connection(nullptr);
    connection.SetAddress("127.0.0.1");
    connection.SetPort(server.Port());
    connection.SetServerName(kAppServerProgId);
    connection.SetConnected(true);
    Variant appServer = connection.AppServer();
    OleCall(appServer, "Connect", {Variant::ArrayOf({kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true})});
    auto providers = ProviderServerOf(appServer);
    providers->DataRequest("pvdMain", EncodeDataRequest("", ""));
    bool more = true, first = true;
    while (more) {
      TDataPacket p = DecodeDataPacket(providers->GetRecords("pvdMain", packet, first ? grReset : 0));
      first = false;
      rows += p.Rows.HighBound() - p.Rows.LowBound() + 1;
      more = p.More;
    }
  }
  server.Stop();
  runner.join();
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

void BM_ReadStraightFromSqlite(benchmark::State& state) {
  const std::string db = BigDatabase();
  int64_t rows = 0;
  for (auto _ : state) {
    auto storage = OpenStorage(db);
    std::string sql = TranslateSql(
        "SELECT CSTME.*, INVMB.MB002 ME001C, INVMB.MB003 ME001C1, INVMB.MB004 ME001C2 FROM CSTME "
        "LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 WHERE (CSTME.COMPANY = ?) ORDER BY CSTME.ME001, CSTME.ME002",
        SqlDialect::SQLite);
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove(BigDatabase(), ec);
  std::filesystem::remove(BigDatabase() + "-wal", ec);
  std::filesystem::remove(BigDatabase() + "-shm", ec);
  return 0;
}
