// The bare peer of the concurrent applies: 50 threads, each on a libpq
// connection of its own, doing what one apply of a changed cost record comes
// down to, with two prepared statements: read the record's FLAG by key and
// company, then UPDATE it by key, company and that FLAG (the check that no
// one changed it since), setting the quantity, the modifier, the date and the
// next FLAG. Same rows, same random choice and same time as
// bench_appserver_apply:
//   PMV21_BENCH_PG="host=... dbname=postgres" build/bin/bench_bare_pg_apply
// (PMV21_BENCH_SECONDS shortens the run; the program makes and drops a
// database of its own on that cluster). Prints applies per second, median and
// 99th-percentile latency of the UPDATE (ms), refused updates and
// lost_updates, which must be 0.
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchServer.h"

using namespace appserver;

int main(int argc, char** argv) {
  const char* cluster = std::getenv("PMV21_BENCH_PG");
  if (!cluster) {
    std::fprintf(stderr, "PMV21_BENCH_PG names no PostgreSQL cluster\n");
    return 2;
  }
  const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
  const double seconds = std::getenv("PMV21_BENCH_SECONDS") ? std::atof(std::getenv("PMV21_BENCH_SECONDS")) : 60.0;
  const bench::TApplyDatabase database(cluster, "pmv21_bare");
  const std::string& db = database.Db();

  std::atomic<long> committed{0}, refused{0}, failures{0};
  std::mutex mutex;
  std::vector<double> latencies;
  std::map<std::string, int> commitsByRow;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::mt19937 random(1000 + c);
      std::vector<double> mine;
      std::map<std::string, int> myCommits;
      PGconn* conn = PQconnectdb(db.c_str());
      auto ok = [&](PGresult* r, ExecStatusType want) {
        const bool good = PQresultStatus(r) == want;
        if (!good) std::fprintf(stderr, "%s", PQresultErrorMessage(r));
        PQclear(r);
        return good;
      };
      if (PQstatus(conn) != CONNECTION_OK ||
          !ok(PQprepare(conn, "read", "SELECT FLAG FROM CSTME WHERE ME001 = $1 AND ME002 = $2 AND COMPANY = $3", 3, nullptr),
              PGRES_COMMAND_OK) ||
          !ok(PQprepare(conn, "write",
                        "UPDATE CSTME SET ME003 = $1, MODIFIER = $2, MODI_DATE = $3, FLAG = $4 "
                        "WHERE ME001 = $5 AND ME002 = $6 AND COMPANY = $7 AND FLAG = $8",
                        8, nullptr),
              PGRES_COMMAND_OK)) {
        ++failures;
        PQfinish(conn);
        return;
      }
      while (std::chrono::steady_clock::now() < end) {
        const bench::TRecordKey record = bench::PickRecord(random);
        const char* item = record.item;
        const char* month = record.month;
        const char* key[3] = {item, month, kDemoCompany};
        PGresult* read = PQexecPrepared(conn, "read", 3, key, nullptr, nullptr, 0);
        if (PQresultStatus(read) != PGRES_TUPLES_OK || PQntuples(read) != 1) {
          PQclear(read);
          ++failures;
          break;
        }
        const int flag = std::atoi(PQgetvalue(read, 0, 0));
        PQclear(read);
        const std::string qty = std::to_string(random() % 1000), next = std::to_string((flag + 1) % 1000),
                          old = std::to_string(flag);
        const char* values[8] = {qty.c_str(), kDemoUserFull, "20261213", next.c_str(), item, month, kDemoCompany,
                                 old.c_str()};
        auto start = std::chrono::steady_clock::now();
        PGresult* write = PQexecPrepared(conn, "write", 8, values, nullptr, nullptr, 0);
        mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (PQresultStatus(write) != PGRES_COMMAND_OK) {
          ++failures;
        } else if (std::atoi(PQcmdTuples(write)) == 1) {
          ++committed;
          ++myCommits[std::string(item) + month];
        } else {
          ++refused;
        }
        PQclear(write);
      }
      PQfinish(conn);
      std::lock_guard<std::mutex> lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      for (const auto& [k, v] : myCommits) commitsByRow[k] += v;
    });
  }
  for (auto& t : threads) t.join();

  const long lost = static_cast<long>(database.LostUpdates(commitsByRow));
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))];
  };
  std::printf("bare_pg_apply clients=%d applies_per_s=%.0f committed=%ld refused=%ld median_ms=%.2f p99_ms=%.2f "
              "lost_updates=%ld client_failures=%ld\n",
              clients, static_cast<double>(committed + refused) / seconds, committed.load(), refused.load(),
              percentile(0.5), percentile(0.99), lost, failures.load());
  return lost == 0 && failures == 0 ? 0 : 1;
}
