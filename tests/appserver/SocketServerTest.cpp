// The application server as a separate process and over the socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"

using namespace appserver;
using test_support::ReadFile;
using testdb::BinDir;
using testdb::Engine;
using testdb::ServerProcess;

class SocketServerTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    TESTDB_CREATE_DEMO(db_, GetParam());
    log_ = logFolder_.Path("appserver.log");
  }

  Variant ConnectClient(TSocketConnection& connection, int port, const std::string& user = kDemoUserFull) {
    connection.SetAddress("127.0.0.1");
    connection.SetPort(port);
    connection.SetServerName(kAppServerProgId);
    connection.SetConnected(true);
    Variant server = connection.AppServer();
    EXPECT_EQ(OleCall(server, "Connect", {Variant::ArrayOf({kProgramId, user, kDemoCompany, "DEMO", true, true})})
                  .AsInteger(),
              0);
    return server;
  }

  int64_t Count(const std::string& sql) { return db_->Open()->Query(sql).rows[0][0].AsInt64(); }

  std::unique_ptr<testdb::TestDatabase> db_;
  test_support::TempFolder logFolder_;
  std::string log_;
};

TEST_P(SocketServerTest, ServesAClientAndStopsCleanlyOnSigterm) {
  ServerProcess process(db_->Name(), log_);
  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port());
  EXPECT_NE(OleCall(server, "SvrData").AsString().find("M11_TABLE=CSTME"), std::string::npos);

  auto providers = ProviderServerOf(server);
  ASSERT_TRUE(providers);
  providers->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME002 = '202401'", ""));
  TDataPacket packet = DecodeDataPacket(providers->GetRecords("pvdMain", 40, grReset));
  EXPECT_EQ(packet.Rows.HighBound(), 39);
  EXPECT_TRUE(packet.More);
  EXPECT_EQ(OleCall(server, "GetRecCount").AsInteger(), 50);
  // A refused condition comes back as the server's error; the connection stays.
  EXPECT_THROW(providers->DataRequest("pvdMain", EncodeDataRequest("1=1; DELETE FROM CSTME", "")), EServerError);
  EXPECT_EQ(OleCall(server, "Whatis", {"SQLTYPE"}).AsInteger(), 0);

  int status = process.Signal(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = ReadFile(log_);
  EXPECT_NE(log.find("connected 127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
  EXPECT_THROW(OleCall(server, "SvrData"), net::ESocketError);
}

// An apply cut off on the way leaves nothing; a server killed during a long
// apply leaves all of it or none, and the client learns of the failure.
TEST_P(SocketServerTest, BrokenAppliesLeaveAllOrNothing) {
  ServerProcess process(db_->Name(), log_);
  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port());
  auto providers = ProviderServerOf(server);
  providers->DataRequest("pvdMain", EncodeDataRequest("1=0", ""));
  TDataPacket empty = DecodeDataPacket(providers->GetRecords("pvdMain", 0, grReset));

  auto makeDelta = [&](int rows, const char* month) {
    TDelta delta;
    delta.Fields = empty.Fields;
    int me001 = -1, me002 = -1, flag = -1;
    for (size_t i = 0; i < delta.Fields.size(); ++i) {
      if (delta.Fields[i].Name == "ME001") me001 = static_cast<int>(i);
      if (delta.Fields[i].Name == "ME002") me002 = static_cast<int>(i);
      if (delta.Fields[i].Name == "FLAG") flag = static_cast<int>(i);
    }
    for (int r = 0; r < rows; ++r) {
      Variant values = Variant::CreateArray(0, static_cast<int>(delta.Fields.size()) - 1);
      values.At(me001) = "Z" + std::to_string(r);
      values.At(me002) = month;
      values.At(flag) = 1;
      delta.Changes.push_back({r + 1, ukInsert, Variant(), values});
    }
    return EncodeDelta(delta);
  };

  // A frame cut off in the middle, then the client is gone.
  {
    net::TFrameSocket raw(net::ConnectTcp("127.0.0.1", process.Port()));
    raw.Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, kAppServerProgId}));
    Variant answer;
    ASSERT_TRUE(raw.Receive(answer, 5000));
    raw.Send(Variant::ArrayOf({"Connect", 0, Variant::ArrayOf({Variant::ArrayOf({kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true})})}));
    ASSERT_TRUE(raw.Receive(answer, 5000));
    std::string frame = EncodeVariant(Variant::ArrayOf({"ProviderApplyUpdates", 0,
                                                       Variant::ArrayOf({"pvdMain", makeDelta(100, "209901"), 0})}));
    uint32_t length = static_cast<uint32_t>(frame.size());
    std::string header(reinterpret_cast<const char*>(&length), 4);
    raw.SendRaw(header + frame.substr(0, frame.size() / 2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CSTME WHERE ME002 = '209901'"), 0);

  // The server dies while a large apply runs.
  const int kRows = 30000;
  Variant big = makeDelta(kRows, "209902");
  std::atomic<bool> failed{false};
  std::thread apply([&] {
    try {
      providers->ApplyUpdates("pvdMain", big, 0);
    } catch (const net::ESocketError&) {
      failed = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  process.Signal(SIGKILL);
  apply.join();
  int64_t stored = Count("SELECT COUNT(*) FROM CSTME WHERE ME002 = '209902'");
  EXPECT_TRUE(stored == 0 || stored == kRows) << stored;
  if (stored == 0) {
    EXPECT_TRUE(failed.load());
  }
  RecordProperty("rows_after_kill", static_cast<int>(stored));
}

INSTANTIATE_TEST_SUITE_P(Engines, SocketServerTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });

// The admin tool makes a database that the server process then serves.
TEST_P(SocketServerTest, TheAdminToolMakesADatabaseTheServerServes) {
  std::unique_ptr<testdb::TestDatabase> fresh;
  TESTDB_CREATE(fresh, GetParam());
  std::string command = BinDir() + "/pmv21-admin init --db '" + fresh->Name() + "' --demo > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ServerProcess process(fresh->Name(), log_);
  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port(), kDemoUserBrowse);
  EXPECT_NE(OleCall(server, "SvrData").AsString().find("USER_GROUP=GUEST"), std::string::npos);
  EXPECT_EQ(std::system((BinDir() + "/pmv21-admin init > /dev/null 2>&1").c_str()) != 0, true);
}

TEST_P(SocketServerTest, TwoHundredClientsWorkAtOnce) {
  ServerProcess process(db_->Name(), log_);
  constexpr int kClients = 200;
  std::vector<std::unique_ptr<TSocketConnection>> connections;
  std::vector<Variant> servers;
  for (int i = 0; i < kClients; ++i) {
    connections.push_back(std::make_unique<TSocketConnection>(nullptr));
    servers.push_back(ConnectClient(*connections.back(), process.Port(), i % 2 ? kDemoUserFull : kDemoUserBrowse));
  }
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      try {
        auto providers = ProviderServerOf(servers[i]);
        providers->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME001 = 'A0010'", ""));
        TDataPacket p = DecodeDataPacket(providers->GetRecords("pvdMain", 40, grReset));
        if (p.Rows.HighBound() == 23) ++ok;
      } catch (const std::exception&) {
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kClients);
}

// Where the server process finds its database: --db, else the --settings
// file, else ./CorvaneS.ini, else the server workstation settings the
// registry stand-in names. A relative SQLite name is taken from the settings
// file's folder.
TEST(ServerSettings, TheServerProcessFindsItsDatabaseInThisOrder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("pmv21-server-settings-" + std::to_string(getpid()));
  fs::remove_all(root);
  auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  auto settingsNaming = [](const std::string& db) { return "[DBE Setting]\nMainDBType=SQLITE\nMainDBName=" + db + "\n"; };
  write(root / "server" / "CorvaneS.ini", settingsNaming("workstation.sqlite"));
  write(root / "registry.ini",
        "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nServerPath=" + (root / "server").string() + "/\n");
  write(root / "here" / "CorvaneS.ini", settingsNaming("here.sqlite"));
  write(root / "given" / "CorvaneS.ini", settingsNaming("given.sqlite"));
  fs::create_directories(root / "empty");
  const std::string given = (root / "given" / "CorvaneS.ini").string();
  const std::string named = (root / "named.sqlite").string();

  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* folder;   // below root, the server's working folder
    bool registered;      // whether the registry stand-in names the server folder
    std::string served;   // the database of the "serving" line; empty: the server refuses to start
  };
  const Case cases[] = {
      {"the workstation's settings", {}, "empty", true, (root / "server" / "workstation.sqlite").string()},
      {"./CorvaneS.ini before the workstation's", {}, "here", true, "here.sqlite"},
      {"--settings before ./CorvaneS.ini", {"--settings", given}, "here", true, (root / "given" / "given.sqlite").string()},
      {"--db before any settings", {"--db", named}, "here", false, named},
      {"no settings anywhere", {}, "empty", false, ""},
  };
  const std::string log = (root / "server.log").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path registry = root / (c.registered ? "registry.ini" : "no-registry.ini");
    ServerProcess process(c.args, log, (root / c.folder).string(), {"PMV21_REGISTRY=" + registry.string()});
    // The "serving" line comes once the server takes SIGTERM as a request to stop.
    for (int i = 0; i < 200 && !c.served.empty() && ReadFile(log).find("serving") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const int status = process.Signal(SIGTERM);
    const std::string text = ReadFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    if (c.served.empty()) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << text;
      EXPECT_NE(text.find("The server workstation settings (CorvaneS.ini in the server folder) cannot be read"),
                std::string::npos)
          << text;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << text;
      EXPECT_NE(text.find(" on SQLite " + c.served + "\n"), std::string::npos) << text;
    }
  }
  fs::remove_all(root);
}
