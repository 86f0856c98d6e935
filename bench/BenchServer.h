#pragma once
// What the data path's benchmarks share: an application server on a free
// loopback port over a database, a connection logged in as the demo user,
// and the database of the concurrent applies with its count of lost updates.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"

namespace bench {

inline net::ObjectServerOptions ServerOptions(const std::string& db) {
  net::ObjectServerOptions options;
  options.port = 0;
  options.log = [](const std::string&) {};
  // Every client of a benchmark comes from this machine, all at once.
  options.maxLoginConnections = 256;
  options.maxLoginPerAddress = 256;
  options.createObject = [db](const std::string&) -> AutomationPtr {
    return std::make_shared<appserver::TAppServerObject>(db);
  };
  return options;
}

// The socket server running on its own thread while the object lives.
class TBenchServer {
 public:
  explicit TBenchServer(const std::string& db) : server_(ServerOptions(db)) {
    server_.Start();
    runner_ = std::thread([this] { server_.Run(); });
  }
  ~TBenchServer() {
    server_.Stop();
    runner_.join();
  }
  int Port() const { return server_.Port(); }

 private:
  net::TObjectServer server_;
  std::thread runner_;
};

// Connects to the server on the port and logs in as the demo user with every right.
inline void ConnectAsDemoUser(TSocketConnection& connection, int port) {
  using namespace appserver;
  connection.SetAddress("127.0.0.1");
  connection.SetPort(port);
  connection.SetServerName(kAppServerProgId);
  connection.SetConnected(true);
  OleCall(connection.AppServer(), "Connect",
          {Variant::ArrayOf({kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true})});
}

// The cost record a client edits next: one of the 50 demo items and 24
// months, at random.
struct TRecordKey {
  char item[8];
  char month[8];
};
inline TRecordKey PickRecord(std::mt19937& random) {
  TRecordKey key;
  const int n = static_cast<int>(random() % 50) + 1, m = static_cast<int>(random() % 24);
  std::snprintf(key.item, sizeof key.item, "A%04d", n);
  std::snprintf(key.month, sizeof key.month, "%04d%02d", 2024 + m / 12, m % 12 + 1);
  return key;
}

// A demo database of its own for the applies: on the PostgreSQL cluster
// named (made and dropped there), or a SQLite file when cluster is null.
class TApplyDatabase {
 public:
  TApplyDatabase(const char* cluster, const std::string& prefix)
      : cluster_(cluster ? cluster : ""), name_(prefix + std::to_string(getpid())) {
    using namespace appserver;
    if (cluster_.empty()) {
      db_ = (std::filesystem::temp_directory_path() / (name_ + ".sqlite")).string();
    } else {
      OpenStorage(cluster_)->ExecuteScript("CREATE DATABASE " + name_);
      db_ = cluster_ + " dbname=" + name_;
    }
    auto storage = OpenStorage(db_);
    InitDatabase(*storage);
    AddDemoCompany(*storage);
    for (const auto& row : storage->Query("SELECT ME001, ME002, FLAG FROM CSTME").rows)
      flagsBefore_[row[0].AsString() + row[1].AsString()] = row[2].AsInteger();
  }
  ~TApplyDatabase() {
    if (cluster_.empty()) {
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db_ + suffix);
    } else {
      appserver::OpenStorage(cluster_)->ExecuteScript("DROP DATABASE " + name_ + " WITH (FORCE)");
    }
  }
  const std::string& Db() const { return db_; }

  // Updates lost: every row's FLAG must have moved by exactly the number of
  // its committed updates (item + month -> count).
  int64_t LostUpdates(const std::map<std::string, int>& commitsByRow) const {
    int64_t lost = 0;
    for (const auto& row : appserver::OpenStorage(db_)->Query("SELECT ME001, ME002, FLAG FROM CSTME").rows) {
      const std::string key = row[0].AsString() + row[1].AsString();
      const auto before = flagsBefore_.find(key);
      const auto commits = commitsByRow.find(key);
      const int committed = commits == commitsByRow.end() ? 0 : commits->second;
      const int moved = ((row[2].AsInteger() - (before == flagsBefore_.end() ? 0 : before->second)) % 1000 + 1000) % 1000;
      if (moved != committed % 1000) lost += std::abs(committed - moved);
    }
    return lost;
  }

 private:
  std::string cluster_, name_, db_;
  std::map<std::string, int> flagsBefore_;
};

}  // namespace bench
