// 50 clients at once, each reading one record and applying a change to it,
// through the socket server on PostgreSQL, for 60 seconds:
//   PMV21_BENCH_PG="host=... dbname=postgres" build/bin/bench_appserver_apply
// (PMV21_BENCH_SECONDS shortens the run). The benchmark makes and drops a
// database of its own on that cluster. PMV21_BENCH_SQLITE=1 instead runs the
// same on a SQLite file, for comparison. Counters: applies per second, median
// and 99th-percentile latency of an apply (ms), refused applies (another
// client changed the row first), and lost_updates, which must be 0: at the
// end every row's FLAG has moved by exactly the number of its committed
// updates.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "BenchServer.h"
#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"

using namespace appserver;

namespace {

void BM_ConcurrentApplies(benchmark::State& state) {
  const char* cluster = std::getenv("PMV21_BENCH_PG");
  const bool sqlite = cluster == nullptr && std::getenv("PMV21_BENCH_SQLITE") != nullptr;
  if (!cluster && !sqlite) {
    state.SkipWithError("PMV21_BENCH_PG names no PostgreSQL cluster");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  const double seconds = std::getenv("PMV21_BENCH_SECONDS") ? std::atof(std::getenv("PMV21_BENCH_SECONDS")) : 60.0;
  bench::TApplyDatabase database(sqlite ? nullptr : cluster, "pmv21_bench");
  bench::TBenchServer server(database.Db());

  std::atomic<int64_t> committed{0}, refused{0}, failures{0};
  std::mutex latencyMutex;
  std::vector<double> latencies;
  std::map<std::string, int> commitsByRow;
  for (auto _ : state) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        std::mt19937 random(1000 + c);
        std::vector<double> mine;
        std::map<std::string, int> myCommits;
        try {
          TSocketConnection connection(nullptr);
          bench::ConnectAsDemoUser(connection, server.Port());
          auto providers = ProviderServerOf(connection.AppServer());
          while (std::chrono::steady_clock::now() < end) {
            const bench::TRecordKey key = bench::PickRecord(random);
            const char* item = key.item;
            const char* month = key.month;
            providers->DataRequest("pvdMain", EncodeDataRequest(std::string("CSTME.ME001 = '") + item +
                                                                    "' AND CSTME.ME002 = '" + month + "'", ""));
            TDataPacket p = DecodeDataPacket(providers->GetRecords("pvdMain", 1, grReset));
            int flagIndex = -1, qtyIndex = -1;
            for (size_t i = 0; i < p.Fields.size(); ++i) {
              if (p.Fields[i].Name == "FLAG") flagIndex = static_cast<int>(i);
              if (p.Fields[i].Name == "ME003") qtyIndex = static_cast<int>(i);
            }
            TDelta delta;
            delta.Fields = p.Fields;
            Variant values = Variant::CreateArray(0, static_cast<int>(p.Fields.size()) - 1);
            int flag = p.Rows.At(0).At(flagIndex).AsInteger();
            values.At(qtyIndex) = static_cast<double>(random() % 1000);
            values.At(flagIndex) = (flag + 1) % 1000;
            delta.Changes.push_back({1, ukModify, p.Rows.At(0), values});
            auto start = std::chrono::steady_clock::now();
            TApplyResult r = DecodeApplyResult(providers->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
            mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (r.ErrorCount == 0 && r.Committed) {
              ++committed;
              ++myCommits[std::string(item) + month];
            } else {
              ++refused;
            }
          }
        } catch (const std::exception&) {
          ++failures;
        }
        std::lock_guard<std::mutex> lock(latencyMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
        for (const auto& [k, v] : myCommits) commitsByRow[k] += v;
      });
    }
    for (auto& t : threads) t.join();
  }
  const int64_t lost = database.LostUpdates(commitsByRow);

  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))];
  };
  state.counters["applies_per_s"] = static_cast<double>(committed + refused) / seconds;
  state.counters["committed"] = static_cast<double>(committed);
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["median_ms"] = percentile(0.5);
  state.counters["p99_ms"] = percentile(0.99);
  state.counters["lost_updates"] = static_cast<double>(lost);
  state.counters["client_failures"] = static_cast<double>(failures);
}

}  // namespace

BENCHMARK(BM_ConcurrentApplies)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
