// The bare peer of the fetch: the provider's query of the cost table read with
// sqlite3 alone, every value of every row taken out as the server would take
// it, from the same file the fetch benchmark reads:
//   PMV21_BENCH_DB=/tmp/cost.sqlite build/bin/bench_bare_sqlite_fetch [ROUNDS]
// (the file is made when missing). Prints rows_per_s of each round;
// bench/compare fetch runs it beside bench_appserver_fetch.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BigDatabase.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::string path = bench::BigDatabase();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, bench::kCostQuery, -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_bind_text(stmt, 1, "DEMO", -1, SQLITE_STATIC);
    const int columns = sqlite3_column_count(stmt);
    long rows = 0;
    double sum = 0;
    size_t textBytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER: sum += static_cast<double>(sqlite3_column_int64(stmt, c)); break;
          case SQLITE_FLOAT: sum += sqlite3_column_double(stmt, c); break;
          case SQLITE_NULL: break;
          default:
            sqlite3_column_text(stmt, c);
            textBytes += static_cast<size_t>(sqlite3_column_bytes(stmt, c));
            break;
        }
      }
    }
    sqlite3_finalize(stmt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rows != bench::kRows) {
      std::fprintf(stderr, "read %ld rows, not %d\n", rows, bench::kRows);
      return 1;
    }
    std::printf("bare_sqlite_fetch rows_per_s=%.0f (%.2f s, checksum %.0f/%zu)\n", rows / seconds, seconds, sum,
                textBytes);
  }
  sqlite3_close(db);
  bench::RemoveBigDatabase();
  return 0;
}
