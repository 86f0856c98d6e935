#pragma once
// Fresh databases for the tests: a SQLite file in a temporary folder, or a new
// database on the PostgreSQL cluster that scripts/test starts and names in
// PMV21_TEST_PG.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appserver/Storage.h"
#include "support/TempFolder.h"

namespace testdb {

enum class Engine { SQLite, PostgreSQL };

inline const char* EngineName(Engine e) { return e == Engine::SQLite ? "SQLite" : "PostgreSQL"; }

// One database; removed again with the object.
class TestDatabase {
 public:
  ~TestDatabase();
  // The text to open it with (a path or a connection string).
  const std::string& Name() const { return name_; }
  std::unique_ptr<appserver::IStorage> Open() const { return appserver::OpenStorage(name_); }
  // What the server connects with: on PostgreSQL as a login role of its
  // own, made in process unless made (ServerRole) by the admin tool; the
  // role goes with the database. Call once the tables exist.
  std::string ServerName(bool makeRole = true);
  // The name of that role (PostgreSQL).
  std::string ServerRole() const { return pgName_ + "_srv"; }

  // A new database of the engine, or nullptr with the reason in *why: then
  // the caller skips (no server binaries) or fails (a cluster that should be
  // there is not).
  static std::unique_ptr<TestDatabase> Create(Engine engine, std::string* why, bool* skip);

 private:
  Engine engine_ = Engine::SQLite;
  std::string name_;
  std::unique_ptr<test_support::TempFolder> folder_;  // SQLite
  std::string pgAdmin_;  // PostgreSQL: the cluster's connection string
  std::string pgName_;
  bool pgRole_ = false;
};

// The password every demo user of a test database has (hashed with few
// iterations, so that many logins stay quick).
inline constexpr const char* kTestPassword = "demo-test-password";
inline constexpr int kTestPasswordIterations = 1000;

// Writes the base data and the demo company into the database `name` (a
// SQLite file is made when missing); every demo user gets kTestPassword.
void CreateDemoDatabase(const std::string& name);

// Makes a database of the engine or ends the current test with a skip or a
// failure. Use in SetUp: TESTDB_CREATE(db_, engine);
#define TESTDB_CREATE(target, engine)                                         \
  do {                                                                        \
    std::string why_;                                                         \
    bool skip_ = false;                                                       \
    target = ::testdb::TestDatabase::Create(engine, &why_, &skip_);           \
    if (!target) {                                                            \
      if (skip_) GTEST_SKIP() << why_;                                        \
      FAIL() << why_;                                                         \
    }                                                                         \
  } while (0)

// A fresh database of the engine with the demo company, or the test ends
// with a skip or a failure (see TESTDB_CREATE).
#define TESTDB_CREATE_DEMO(target, engine)           \
  do {                                               \
    TESTDB_CREATE(target, engine);                   \
    ::testdb::CreateDemoDatabase(target->Name());    \
  } while (0)

}  // namespace testdb
