/*
 * Makes and removes the databases the tests run on. For SQLite, Create gives each database a file
 * named from a process-wide counter, inside a temporary folder of its own that goes with the
 * object. For PostgreSQL it creates a database on the cluster named in PMV21_TEST_PG, with a name
 * built from the process id and the counter. The destructor drops that database, and the server
 * role once ServerName has been called, through a new admin connection. CreateDemoDatabase fills a
 * database with the base data, the demo company and the test password of each demo user.
 */
#include "support/TestDatabases.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "appserver/Database.h"

namespace testdb {
namespace {

// A missing /usr/lib/postgresql folder only sets ec and leaves the loop empty, so the PATH lookup
// below still runs.
bool PostgresBinariesInstalled() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    if (std::filesystem::exists(entry.path() / "bin" / "postgres")) return true;
  }
  return std::system("command -v postgres >/dev/null 2>&1") == 0;
}

std::atomic<int> counter{0};

}  // namespace

TestDatabase::~TestDatabase() {
  // An empty pgName_ marks a SQLite database or a failed PostgreSQL create, so nothing is dropped;
  // errors while dropping are swallowed so the destructor never throws.
  if (!pgName_.empty()) {
    try {
      auto admin = appserver::OpenStorage(pgAdmin_);
      // WITH (FORCE) ends any sessions still connected, so the drop does not fail on them.
      admin->ExecuteScript("DROP DATABASE IF EXISTS " + pgName_ + " WITH (FORCE)");
      if (pgRole_) admin->ExecuteScript("DROP ROLE IF EXISTS " + ServerRole());
    } catch (...) {
    }
  }
}

std::string TestDatabase::ServerName(bool makeRole) {
  if (engine_ == Engine::SQLite) return name_;
  // Set even when makeRole is false, because the admin tool may have made the role under
  // ServerRole; the destructor then drops it either way.
  pgRole_ = true;
  if (makeRole) appserver::CreateServerRole(*Open(), ServerRole());
  // For example, a name_ ending in "dbname=pmv21_t4242_3" gets " user=pmv21_t4242_3_srv" appended.
  return name_ + " user=" + ServerRole();
}

void CreateDemoDatabase(const std::string& name) {
  auto storage = appserver::OpenStorage(name);
  appserver::InitDatabase(*storage);
  appserver::AddDemoCompany(*storage);
  for (const char* user : {appserver::kDemoUserFull, appserver::kDemoUserNoCost, appserver::kDemoUserBrowse,
                           appserver::kDemoUserNoDelete})
    appserver::SetUserPassword(*storage, user, kTestPassword, kTestPasswordIterations);
}

std::unique_ptr<TestDatabase> TestDatabase::Create(Engine engine, std::string* why, bool* skip) {
  auto db = std::unique_ptr<TestDatabase>(new TestDatabase);
  db->engine_ = engine;
  // Taken before the engine check, so SQLite and PostgreSQL databases share one sequence of
  // numbers.
  int n = ++counter;
  if (engine == Engine::SQLite) {
    try {
      db->folder_ = std::make_unique<test_support::TempFolder>();
    } catch (const std::exception& e) {
      *why = e.what();
      return nullptr;
    }
    db->name_ = db->folder_->Path("test" + std::to_string(n) + ".sqlite");
    return db;
  }
  const char* cluster = std::getenv("PMV21_TEST_PG");
  // An unset and an empty variable are treated alike.
  if (cluster == nullptr || *cluster == '\0') {
    if (!PostgresBinariesInstalled()) {
      *skip = true;
      *why = "PostgreSQL tests skipped: no PostgreSQL server binaries are installed";
    } else {
      *why = "PMV21_TEST_PG is not set: run the tests through scripts/test, which starts a "
             "throw-away PostgreSQL cluster, or start one with scripts/pg-cluster start DIR "
             "and export its connection string";
    }
    return nullptr;
  }
  db->pgAdmin_ = cluster;
  db->pgName_ = "pmv21_t" + std::to_string(getpid()) + "_" + std::to_string(n);
  try {
    auto admin = appserver::OpenStorage(db->pgAdmin_);
    admin->ExecuteScript("CREATE DATABASE " + db->pgName_);
  } catch (const std::exception& e) {
    *why = std::string("cannot create a test database on PMV21_TEST_PG: ") + e.what();
    // The discarded object is destroyed on return, so clearing pgName_ keeps its destructor from
    // dropping a database that was never made.
    db->pgName_.clear();
    return nullptr;
  }
  db->name_ = db->pgAdmin_ + " dbname=" + db->pgName_;
  return db;
}

}  // namespace testdb
