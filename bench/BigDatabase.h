#pragma once
// A demo database with its CSTME grown to a million rows (41,667 items x 24
// months), made once per benchmark process in the temporary folder, or kept
// at the path PMV21_BENCH_DB names (made there when missing), so that a bare
// peer can read the same file (bench/compare).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "appserver/Database.h"

namespace bench {

constexpr int kRows = 1000000;

// Whether the database is the one PMV21_BENCH_DB names (kept after the run).
inline bool BigDatabaseKept() { return std::getenv("PMV21_BENCH_DB") != nullptr; }

inline const std::string& BigDatabase() {
  static const std::string path = [] {
    if (BigDatabaseKept() && std::filesystem::exists(std::getenv("PMV21_BENCH_DB"))) return std::string(std::getenv("PMV21_BENCH_DB"));
    std::string p = BigDatabaseKept() ? std::string(std::getenv("PMV21_BENCH_DB"))
                                      : (std::filesystem::temp_directory_path() / ("pmv21-bench-" + std::to_string(getpid()) + ".sqlite")).string();
    const std::string making = p + ".making";
    std::filesystem::remove(making);
    auto db = appserver::OpenStorage(making);
    appserver::InitDatabase(*db);
    appserver::AddDemoCompany(*db);
    appserver::InTransaction(*db, [&] {
      db->Execute("DELETE FROM CSTME");
      db->ExecuteScript(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 41666) "
          "INSERT INTO INVMB (MB001, MB002, MB003, MB004, COMPANY, FLAG) "
          "SELECT printf('B%06d', i), 'item ' || i, 'model ' || (i % 97), 'PCS', 'DEMO', 1 FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999) "
          "INSERT INTO CSTME (ME001, ME002, ME003, ME004, ME005, ME006, ME007, ME008, ME009, ME010, ME011, ME012, "
          "ME013, ME014, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
          "SELECT printf('B%06d', i / 24), printf('%04d%02d', 2024 + (i % 24) / 12, i % 12 + 1), "
          "i % 1000, i % 7, 1.5, 2.5, i * 0.01, 3.25, 4.5, 0.75, 1, 2, 3, 4, 'DEMO', 'MANAGER', 'ADMIN', '20240101', 1 "
          "FROM n;");
    });
    db.reset();
    std::filesystem::rename(making, p);
    return p;
  }();
  return path;
}

// Removes the database unless it is kept.
inline void RemoveBigDatabase() {
  if (BigDatabaseKept()) return;
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(BigDatabase() + suffix, ec);
}

// The provider's query of pvdMain on CSTME, as the server sends it to SQLite.
inline constexpr const char* kCostQuery =
    "SELECT CSTME.*, INVMB.MB002 ME001C, INVMB.MB003 ME001C1, INVMB.MB004 ME001C2 FROM CSTME "
    "LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 WHERE (CSTME.COMPANY = ?) ORDER BY CSTME.ME001, CSTME.ME002";

}  // namespace bench
