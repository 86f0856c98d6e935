// The application server as a separate process and over the socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"
#include "platform/net/Tls.h"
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
    connection.SetUserName(user);
    connection.SetPassword(testdb::kTestPassword);
    connection.SetConnected(true);
    Variant server = connection.AppServer();
    EXPECT_EQ(OleCall(server, "Connect", {Variant::ArrayOf({kProgramId, user, kDemoCompany, "DEMO", true, true})})
                  .AsInteger(),
              0);
    return server;
  }

  int64_t Count(const std::string& sql) { return db_->Open()->Query(sql).rows[0][0].AsInt64(); }

  // The server's answer to a handshake with the credential from the source
  // address: "" when accepted, else its reason.
  static std::string Handshake(int port, const std::string& user, const std::string& password,
                               const std::string& source = "") {
    net::TFrameSocket socket(net::ConnectTcp("127.0.0.1", port, 5000, source));
    socket.Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, kAppServerProgId, user, password}));
    Variant answer;
    if (!socket.Receive(answer, 10000, 10000)) return "no answer";
    if (answer.At(1).AsInteger() == net::kProtocolVersion) return "";
    return answer.At(2).AsString();
  }

  std::unique_ptr<testdb::TestDatabase> db_;
  test_support::TempFolder logFolder_;
  std::string log_;
};

TEST_P(SocketServerTest, ServesAClientAndStopsCleanlyOnSigterm) {
  ServerProcess process(db_->ServerName(), log_);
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
  ServerProcess process(db_->ServerName(), log_);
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
    raw.Send(Variant::ArrayOf(
        {net::kProtocolName, net::kProtocolVersion, kAppServerProgId, kDemoUserFull, testdb::kTestPassword}));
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
  if (GetParam() == Engine::PostgreSQL) {
    std::string role = BinDir() + "/pmv21-admin server-role --db '" + fresh->Name() + "' --role " +
                       fresh->ServerRole() + " > /dev/null";
    ASSERT_EQ(std::system(role.c_str()), 0) << role;
  }
  std::string password = "PMV21_PASSWORD='" + std::string(testdb::kTestPassword) + "' " + BinDir() +
                         "/pmv21-admin password --db '" + fresh->Name() + "' --user " + kDemoUserBrowse + " > /dev/null";
  ASSERT_EQ(std::system(password.c_str()), 0) << password;
  ServerProcess process(fresh->ServerName(false), log_);
  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port(), kDemoUserBrowse);
  EXPECT_NE(OleCall(server, "SvrData").AsString().find("USER_GROUP=GUEST"), std::string::npos);
  EXPECT_EQ(std::system((BinDir() + "/pmv21-admin init > /dev/null 2>&1").c_str()) != 0, true);
}

// A connection proves its user with a password in the handshake; every
// refusal gives the same answer, so that it does not tell whether the user
// exists. user "" sends no credential at all.
TEST_P(SocketServerTest, OnlyTheRightPasswordLetsAConnectionIn) {
  ServerProcess process(db_->ServerName(), log_);
  const std::string right = testdb::kTestPassword;
  struct Case {
    const char* what;
    std::string user, password;
    bool accepted;
  } cases[] = {
      {"the right password", kDemoUserNoCost, right, true},
      {"a wrong password", kDemoUserNoCost, "wrong", false},
      {"an empty password", kDemoUserNoCost, "", false},
      {"no credential", "", "", false},
      {"an unknown user", "NOBODY", right, false},
      {"the user in other letters", "clerk", right, false},
      {"the password with a blank added", kDemoUserNoCost, right + " ", false},
      {"the password cut short", kDemoUserNoCost, right.substr(0, right.size() - 1), false},
      {"another user's right password", kDemoUserBrowse, right, true},
  };
  std::string refusal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSocketConnection connection(nullptr);
    connection.SetAddress("127.0.0.1");
    connection.SetPort(process.Port());
    connection.SetServerName(kAppServerProgId);
    connection.SetUserName(c.user);
    connection.SetPassword(c.password);
    if (c.accepted) {
      connection.SetConnected(true);
      EXPECT_EQ(OleCall(connection.AppServer(), "Connect",
                        {Variant::ArrayOf({kProgramId, c.user, kDemoCompany, "DEMO", true, true})})
                    .AsInteger(),
                kConnectOk);
      continue;
    }
    try {
      connection.SetConnected(true);
      ADD_FAILURE() << "accepted";
    } catch (const EServerError& e) {
      if (refusal.empty()) refusal = e.Message();
      EXPECT_EQ(e.Message(), refusal);
      EXPECT_NE(e.Message().find(net::kLoginRefused), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(connection.Connected());
  }
}

// A locked user stays locked however the name is spelt: control characters
// before, inside or after it neither make a fresh name for the lock nor
// reach the account; a name holding one is refused even with the right
// password. Only blanks around a name are dropped, for both alike.
TEST_P(SocketServerTest, NoSpellingOfALockedUserGetsIn) {
  ServerProcess process(db_->ServerName(), log_, {"--lock-after", "3"});
  const std::string right = testdb::kTestPassword;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Handshake(process.Port(), kDemoUserNoCost, "wrong"), net::kLoginRefused);
  const std::string clerk = kDemoUserNoCost, viewer = kDemoUserBrowse;
  struct Case {
    std::string user;
    bool accepted;
  } cases[] = {
      {clerk, false},          {clerk + "\v", false},  {clerk + "\x01", false},
      {"\x1f" + clerk, false}, {clerk + '\0', false},  {" " + clerk + " ", false},
      {clerk + "\t", false},   {viewer + "\x01", false}, {viewer + '\0', false},
      {viewer + "\n", false},  {" " + viewer, true},     {viewer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.user));
    EXPECT_EQ(Handshake(process.Port(), c.user, right), c.accepted ? "" : net::kLoginRefused);
  }
}

namespace {

// The descriptors the process has open below 64, the numbers its limit
// lets it use (it may have inherited higher ones).
constexpr int kDescriptorLimit = 64;
int OpenDescriptors(pid_t pid) {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    if (std::atoi(it->path().filename().c_str()) < kDescriptorLimit) ++count;
  return count;
}

// Waits until the process has the number of descriptors open; whether it came to that.
bool WaitForDescriptors(pid_t pid, int count) {
  for (int i = 0; i < 250; ++i) {
    if (OpenDescriptors(pid) == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// With one descriptor left the server takes a client's connection but cannot
// open the database to check its password (on PostgreSQL: cannot connect to
// it): the answer is "busy", and the refusals count toward no lock, so the
// right password gets in at once when descriptors are free again.
TEST_P(SocketServerTest, ALoginThatCannotBeCheckedIsBusyAndCountsNothing) {
  constexpr int kFiles = kDescriptorLimit;
  ServerProcess process(db_->ServerName(), log_,
                        {"--lock-after", "1", "--max-login-connections", "1000", "--max-login-per-address", "1000",
                         "--handshake-timeout", "600", "--login-timeout", "600"},
                        kFiles);
  ASSERT_GT(process.Pid(), 0);
  // The connection that found the server ready goes first (the server
  // closes an ended connection within a second).
  int settled = -1;
  for (int i = 0; i < 20 && settled != OpenDescriptors(process.Pid()); ++i) {
    settled = OpenDescriptors(process.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  // Connections that send nothing take every descriptor, one at a time.
  std::vector<std::unique_ptr<net::TFrameSocket>> fillers;
  while (OpenDescriptors(process.Pid()) < kFiles && fillers.size() < kFiles) {
    const int before = OpenDescriptors(process.Pid());
    fillers.push_back(std::make_unique<net::TFrameSocket>(net::ConnectTcp("127.0.0.1", process.Port(), 5000)));
    ASSERT_TRUE(WaitForDescriptors(process.Pid(), before + 1));
  }
  fillers.pop_back();
  ASSERT_TRUE(WaitForDescriptors(process.Pid(), kFiles - 1));
  // One left: enough for a client's connection, none for its database.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Handshake(process.Port(), kDemoUserNoCost, testdb::kTestPassword), net::kLoginBusy) << i;
    ASSERT_TRUE(WaitForDescriptors(process.Pid(), kFiles - 1));
  }
  fillers.resize(fillers.size() - 8);
  ASSERT_TRUE(WaitForDescriptors(process.Pid(), kFiles - 9));
  TSocketConnection connection(nullptr);
  EXPECT_NE(OleCall(ConnectClient(connection, process.Port(), kDemoUserNoCost), "SvrData").AsString().find("M11_TABLE"),
            std::string::npos);
}

// A user name, an object name and a member with line breaks in them reach
// the server's log escaped: no line of the log is one a client wrote.
TEST_P(SocketServerTest, TextFromClientsCannotForgeLogLines) {
  ServerProcess process(db_->ServerName(), log_);
  const std::string forged = "\n2026-01-01 00:00:00 connected 10.9.8.7:1 " + std::string(kAppServerProgId);
  EXPECT_EQ(Handshake(process.Port(), kDemoUserFull + forged, testdb::kTestPassword), net::kLoginRefused);
  auto raw = [&](const std::string& object) {
    auto socket = std::make_unique<net::TFrameSocket>(net::ConnectTcp("127.0.0.1", process.Port()));
    socket->Send(
        Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, object, kDemoUserFull, testdb::kTestPassword}));
    Variant answer;
    EXPECT_TRUE(socket->Receive(answer, 10000, 10000));
    return socket;
  };
  raw(kAppServerProgId + forged);
  auto socket = raw(kAppServerProgId);
  socket->Send(Variant::ArrayOf({"SvrData" + forged, 0, Variant::ArrayOf({})}));
  Variant answer;
  ASSERT_TRUE(socket->Receive(answer, 10000, 10000));
  EXPECT_EQ(answer.At(0).AsInteger(), 1);
  socket.reset();
  process.Signal(SIGTERM);
  std::istringstream log(ReadFile(log_));
  int escaped = 0;
  for (std::string line; std::getline(log, line);) {
    EXPECT_NE(line.rfind("2026-01-01", 0), 0u) << line;
    if (line.find("\\n2026-01-01 00:00:00 connected 10.9.8.7:1") != std::string::npos) ++escaped;
  }
  EXPECT_EQ(escaped, 3) << ReadFile(log_);
}

// One user's connections are bounded, so that one user cannot take every
// working place: the next is refused saying so, another user gets in, and a
// place freed is the user's again.
TEST_P(SocketServerTest, AUserHasAtMostTheirShareOfConnections) {
  ServerProcess process(db_->ServerName(), log_, {"--max-connections-per-user", "3"});
  std::vector<std::unique_ptr<TSocketConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<TSocketConnection>(nullptr));
    ConnectClient(*held.back(), process.Port());
  }
  std::string refusal = Handshake(process.Port(), kDemoUserFull, testdb::kTestPassword);
  EXPECT_NE(refusal.find("The user MANAGER has 3 connections open already"), std::string::npos) << refusal;
  TSocketConnection other(nullptr);
  EXPECT_NE(OleCall(ConnectClient(other, process.Port(), kDemoUserBrowse), "SvrData").AsString().find("GUEST"),
            std::string::npos);
  held.pop_back();
  std::string again = "not tried";
  for (int i = 0; i < 100 && !again.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    again = Handshake(process.Port(), kDemoUserFull, testdb::kTestPassword);
  }
  EXPECT_EQ(again, "");
}

// Connect names the user the handshake proved, on both server objects, and
// only in that user's companies.
TEST_P(SocketServerTest, ConnectAcceptsOnlyTheAuthenticatedUser) {
  ServerProcess process(db_->ServerName(), log_);
  for (const char* object : {kAppServerProgId, kLookupServerProgId}) {
    SCOPED_TRACE(object);
    TSocketConnection connection(nullptr);
    connection.SetAddress("127.0.0.1");
    connection.SetPort(process.Port());
    connection.SetServerName(object);
    connection.SetUserName(kDemoUserBrowse);
    connection.SetPassword(testdb::kTestPassword);
    connection.SetConnected(true);
    Variant server = connection.AppServer();
    auto connect = [&](const std::string& user, const std::string& company) {
      return OleCall(server, "Connect", {Variant::ArrayOf({kProgramId, user, company, "DEMO", true, true})})
          .AsInteger();
    };
    EXPECT_EQ(connect(kDemoUserFull, kDemoCompany), kConnectOtherIdentity);
    EXPECT_EQ(connect(" " + std::string(kDemoUserFull), kDemoCompany), kConnectOtherIdentity);
    EXPECT_EQ(connect(kDemoUserBrowse, "NOCOMPANY"), kConnectUnknownCompany);
    EXPECT_EQ(connect(kDemoUserBrowse, kDemoCompany), kConnectOk);
    EXPECT_EQ(connect(kDemoUserFull, kDemoCompany), kConnectOtherIdentity);
  }
}

// A server given a certificate speaks TLS only. A client trusting that
// certificate works end to end; one that cannot verify it, or finds another
// address in it, refuses the server unless told not to verify; a plain
// client gets nowhere.
TEST_P(SocketServerTest, AnEncryptedConnectionWorksAndAnUnverifiedServerIsRefused) {
  test_support::TempFolder keys;
  auto makeCertificate = [&](const std::string& name, const std::string& ip) {
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + ip + " -addext subjectAltName=IP:" +
                          ip + " -keyout '" + keys.Path(name + ".key") + "' -out '" + keys.Path(name + ".pem") +
                          "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(makeCertificate("right", "127.0.0.1"));
  ASSERT_TRUE(makeCertificate("other", "127.0.0.2"));
  const std::string right = keys.Path("right.pem"), other = keys.Path("other.pem");
  ServerProcess process(db_->ServerName(), log_, {"--tls-cert", right, "--tls-key", keys.Path("right.key")});
  ServerProcess otherName(db_->ServerName(), log_ + ".other",
                          {"--tls-cert", other, "--tls-key", keys.Path("other.key")});

  struct Case {
    const char* what;
    std::shared_ptr<net::TTlsContext> tls;
    bool toOther;
    bool works;
  } cases[] = {
      {"trusting the certificate", net::TTlsContext::Client(right), false, true},
      {"not verifying", net::TTlsContext::Client("", false), false, true},
      {"the system's authorities only", net::TTlsContext::Client(), false, false},
      {"another address in the certificate", net::TTlsContext::Client(other), true, false},
      {"plain frames", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSocketConnection connection(nullptr);
    connection.SetTls(c.tls);
    if (!c.works) {
      connection.SetAddress("127.0.0.1");
      connection.SetPort(c.toOther ? otherName.Port() : process.Port());
      connection.SetServerName(kAppServerProgId);
      connection.SetUserName(kDemoUserFull);
      connection.SetPassword(testdb::kTestPassword);
      EXPECT_ANY_THROW(connection.SetConnected(true));
      EXPECT_FALSE(connection.Connected());
      continue;
    }
    Variant server = ConnectClient(connection, process.Port());
    auto providers = ProviderServerOf(server);
    ASSERT_TRUE(providers);
    providers->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME001 = 'A0010'", ""));
    TDataPacket packet = DecodeDataPacket(providers->GetRecords("pvdMain", 40, grReset));
    EXPECT_EQ(packet.Rows.HighBound(), 23);
  }
  // The refusal names the certificate.
  TSocketConnection refused(nullptr);
  refused.SetTls(net::TTlsContext::Client());
  refused.SetAddress("127.0.0.1");
  refused.SetPort(process.Port());
  refused.SetServerName(kAppServerProgId);
  try {
    refused.SetConnected(true);
    ADD_FAILURE() << "connected";
  } catch (const net::ESocketError& e) {
    EXPECT_NE(e.Message().find("certificate"), std::string::npos) << e.Message();
  }
  EXPECT_NE(ReadFile(log_).find("(TLS)"), std::string::npos);
}

TEST_P(SocketServerTest, TwoHundredClientsWorkAtOnce) {
  ServerProcess process(db_->ServerName(), log_);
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

// Passwords and figures cross the network only encrypted: the server refuses
// to serve any address but a loopback one without TLS.
TEST(ServerSettings, PlainFramesOnlyOnALoopbackAddress) {
  std::string command = "timeout 20 " + BinDir() + "/pmv21-appserver --db unused.sqlite --listen 0.0.0.0:0 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
  EXPECT_NE(output.find("needs TLS"), std::string::npos) << output;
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
// The server under hostile load: connections that announce more than they
// send, messages that decode to far more than their size, connections that
// never log in, and running out of descriptors. Each time the server's
// memory, threads or CPU stay within a bound, a client is served meanwhile,
// and the server serves as before once the load is gone.
namespace {

// A value of /proc/PID/status in kB ("VmRSS", "VmHWM") or a count ("Threads").
long ProcStatus(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// CPU seconds the process has used.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stol(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

constexpr long kMiB = 1024;  // in the kB of /proc

std::string FrameHeader(uint32_t length) { return std::string(reinterpret_cast<const char*>(&length), 4); }

// A payload of count empty elements: 10 bytes and one per element.
std::string Empties(uint32_t count) {
  std::string payload = EncodeVariant(Variant::CreateArray(0, 0));
  int32_t high = static_cast<int32_t>(count) - 1;
  std::memcpy(payload.data() + 6, &high, 4);
  payload.resize(10 + count, '\0');
  return payload;
}

// Whether the server ends the connection within waitMs (not a time-out).
bool ClosedByServer(net::TFrameSocket& socket, int waitMs = 5000) {
  Variant ignored;
  try {
    while (socket.Receive(ignored, waitMs, waitMs)) {
    }
    return true;
  } catch (const net::ESocketError& e) {
    return std::string(e.what()).find("timed out") == std::string::npos;
  } catch (const EWireError&) {
    return true;
  }
}

}  // namespace

class SocketServerLoadTest : public SocketServerTest {
 protected:
  // A raw connection from the local address source, handshake done; with
  // logIn, Connect called as the demo manager.
  std::unique_ptr<net::TFrameSocket> Open(int port, const std::string& source, bool logIn, bool* accepted) {
    auto socket = std::make_unique<net::TFrameSocket>(net::ConnectTcp("127.0.0.1", port, 5000, source));
    Variant answer;
    try {
      socket->Send(Variant::ArrayOf(
          {net::kProtocolName, net::kProtocolVersion, kAppServerProgId, kDemoUserFull, testdb::kTestPassword}));
      *accepted = socket->Receive(answer, 5000, 5000) && answer.At(1).AsInteger() == net::kProtocolVersion;
      if (*accepted && logIn) {
        socket->Send(Variant::ArrayOf({"Connect", 0,
                                       Variant::ArrayOf({Variant::ArrayOf(
                                           {kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true})})}));
        *accepted = socket->Receive(answer, 5000, 5000) && answer.At(0).AsInteger() == 0 &&
                    answer.At(1).AsInteger() == 0;
      }
    } catch (const std::exception&) {
      *accepted = false;
    }
    return socket;
  }
  static void ExpectServed(const Variant& server) {
    EXPECT_NE(OleCall(server, "SvrData").AsString().find("M11_TABLE=CSTME"), std::string::npos);
  }
};

// Announcing the largest frame and sending one byte: before the login the
// announcement alone ends the connection; after it the server holds what
// arrived, not what was announced (8 such connections took 512 MiB).
TEST_P(SocketServerLoadTest, AnnouncedFramesHoldOnlyWhatArrives) {
  ServerProcess process(db_->Name(), log_);
  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port());
  const std::string announced = FrameHeader(static_cast<uint32_t>(net::kDefaultMaxFrame)) + std::string("\x0a", 1);

  for (int i = 0; i < 8; ++i) {
    net::TFrameSocket early(net::ConnectTcp("127.0.0.1", process.Port(), 5000, "127.0.0.2"));
    early.SendRaw(announced);
    EXPECT_TRUE(ClosedByServer(early)) << i;
  }
  std::vector<std::unique_ptr<net::TFrameSocket>> hostile;
  for (int i = 0; i < 8; ++i) {
    bool accepted = false;
    hostile.push_back(Open(process.Port(), "127.0.0.2", true, &accepted));
    ASSERT_TRUE(accepted) << i;
  }
  long before = ProcStatus(process.Pid(), "VmRSS");
  for (auto& h : hostile) h->SendRaw(announced);
  ExpectServed(server);
  // Time for a server that would take the announced memory to take it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long grown = ProcStatus(process.Pid(), "VmRSS") - before;
  RecordProperty("rss_growth_kB", static_cast<int>(grown));
  EXPECT_LT(grown, 32 * kMiB) << "kB";

  hostile.clear();
  ExpectServed(server);
  TSocketConnection next(nullptr);
  ExpectServed(ConnectClient(next, process.Port()));
}

// Sixteen million empty elements in 16 MiB would take 1.3 GiB once decoded:
// before the login such a frame is refused by its size, after it by the
// memory its message would take, before that memory is taken.
TEST_P(SocketServerLoadTest, DenseMessagesAreRefusedBeforeTheyAreBuilt) {
  ServerProcess process(db_->Name(), log_);
  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port());
  const std::string payload = Empties((16u << 20) - 10);
  const std::string frame = FrameHeader(static_cast<uint32_t>(payload.size())) + payload;

  for (bool logIn : {false, true}) {
    SCOPED_TRACE(logIn ? "logged in" : "handshake");
    long before = ProcStatus(process.Pid(), "VmHWM");
    std::unique_ptr<net::TFrameSocket> hostile;
    if (logIn) {
      bool accepted = false;
      hostile = Open(process.Port(), "127.0.0.2", true, &accepted);
      ASSERT_TRUE(accepted);
    } else {
      hostile = std::make_unique<net::TFrameSocket>(net::ConnectTcp("127.0.0.1", process.Port(), 5000, "127.0.0.2"));
    }
    try {
      hostile->SendRaw(frame);
    } catch (const net::ESocketError&) {
      // The server may close before it has everything.
    }
    EXPECT_TRUE(ClosedByServer(*hostile, 10000));
    ExpectServed(server);
    long grown = ProcStatus(process.Pid(), "VmHWM") - before;
    RecordProperty(logIn ? "hwm_growth_logged_in_kB" : "hwm_growth_handshake_kB", static_cast<int>(grown));
    EXPECT_LT(grown, 96 * kMiB) << "kB";
  }
  TSocketConnection next(nullptr);
  ExpectServed(ConnectClient(next, process.Port()));
}

// A hundred connections from one address that shake hands and never call
// Connect: eight are let in, the rest refused; they take neither the slots
// nor a thread each; a client is served; at the login time-out they are
// closed and their address may try again.
TEST_P(SocketServerLoadTest, ConnectionsThatNeverLogInCannotLockOthersOut) {
  constexpr int kLoginSeconds = 5;
  ServerProcess process(db_->Name(), log_, {"--login-timeout", std::to_string(kLoginSeconds)});
  std::vector<std::unique_ptr<net::TFrameSocket>> hostile;
  int accepted = 0;
  for (int i = 0; i < 100; ++i) {
    bool in = false;
    auto socket = Open(process.Port(), "127.0.0.2", false, &in);
    if (in) {
      ++accepted;
      hostile.push_back(std::move(socket));
    }
  }
  EXPECT_EQ(accepted, 8);
  EXPECT_LT(ProcStatus(process.Pid(), "Threads"), 30);

  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port());
  ExpectServed(server);

  for (auto& h : hostile) EXPECT_TRUE(ClosedByServer(*h, (kLoginSeconds + 5) * 1000));
  bool in = false;
  auto again = Open(process.Port(), "127.0.0.2", true, &in);
  EXPECT_TRUE(in);
  ExpectServed(server);
  EXPECT_NE(ReadFile(log_).find("(not logged in)"), std::string::npos);
}

// Eight logged-in connections each send three quarters of a 16 MiB call and
// stop: what they hold together stays within the bound of every frame being
// received (32 MiB here; 8 x 16 MiB without it), a client is served
// meanwhile, and a call that found no room is answered, once sent whole,
// with the refusal saying so.
TEST_P(SocketServerLoadTest, PartSentFramesHoldNoMoreThanTheirSharedBound) {
  constexpr int kFrameMiB = 16;
  ServerProcess process(db_->Name(), log_, {"--max-buffered-memory", std::to_string(32 << 20)});
  TSocketConnection connection(nullptr);
  Variant server = ConnectClient(connection, process.Port());
  const std::string payload = EncodeVariant(
      Variant::ArrayOf({"SvrData", 0, Variant::ArrayOf({Variant(std::string((kFrameMiB << 20) - 64, 'x'))})}));
  const std::string frame = FrameHeader(static_cast<uint32_t>(payload.size())) + payload;
  const size_t part = frame.size() * 3 / 4;
  std::vector<std::unique_ptr<net::TFrameSocket>> hostile;
  for (int i = 0; i < 8; ++i) {
    bool accepted = false;
    hostile.push_back(Open(process.Port(), "127.0.0.2", true, &accepted));
    ASSERT_TRUE(accepted) << i;
  }
  long before = ProcStatus(process.Pid(), "VmRSS");
  for (auto& h : hostile) h->SendRaw(std::string_view(frame).substr(0, part));
  ExpectServed(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long grown = ProcStatus(process.Pid(), "VmRSS") - before;
  RecordProperty("rss_growth_part_sent_kB", static_cast<int>(grown));
  // The bound, and what the allocator keeps of buffers that grew and went.
  EXPECT_LT(grown, 96 * kMiB) << "kB";

  int served = 0, refused = 0;
  for (auto& h : hostile) {
    h->SendRaw(std::string_view(frame).substr(part));
    Variant answer;
    ASSERT_TRUE(h->Receive(answer, 20000, 20000));
    if (answer.At(0).AsInteger() == 0) {
      ++served;
    } else {
      ++refused;
      EXPECT_EQ(answer.At(1).AsString(), "EMemoryBusy");
      EXPECT_NE(answer.At(2).AsString().find(std::to_string(32 << 20)), std::string::npos) << answer.At(2).AsString();
    }
  }
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);
  ExpectServed(server);
}

// Eight addresses keep the 64 login places filled with connections that
// never send a thing, opening a new one whenever the server ends one: each
// real client still gets in.
TEST_P(SocketServerLoadTest, RealClientsGetInWhileSilentConnectionsKeepComing) {
  ServerProcess process(db_->Name(), log_);
  std::atomic<bool> stop{false};
  std::atomic<int> open{0};
  std::vector<std::thread> attackers;
  for (int a = 0; a < 8; ++a) {
    attackers.emplace_back([&, a] {
      const std::string source = "127.0.0." + std::to_string(10 + a);
      std::vector<int> fds(8, -1);
      while (!stop.load()) {
        for (int& fd : fds) {
          if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 0) continue;
            close(fd);  // the server ended it (or refused it): come again
            fd = -1;
            --open;
          }
          try {
            fd = net::ConnectTcp("127.0.0.1", process.Port(), 1000, source);
            ++open;
          } catch (const std::exception&) {
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      for (int fd : fds)
        if (fd >= 0) close(fd);
    });
  }
  for (int i = 0; i < 200 && open.load() < 64; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int in = 0;
  for (int i = 0; i < 10; ++i) {
    try {
      TSocketConnection connection(nullptr);
      ExpectServed(ConnectClient(connection, process.Port()));
      ++in;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "client " << i << ": " << e.what();
    }
  }
  stop = true;
  for (auto& t : attackers) t.join();
  EXPECT_EQ(in, 10);
  EXPECT_NE(ReadFile(log_).find("needed its place"), std::string::npos);
}

// With its descriptors used up the server refuses a new client at once
// instead of leaving it to time out, does not spin, and serves again once
// descriptors are free.
TEST_P(SocketServerLoadTest, RunningOutOfDescriptorsRefusesWithoutSpinning) {
  ServerProcess process(db_->Name(), log_,
                        {"--max-login-connections", "1000", "--max-login-per-address", "1000", "--login-timeout", "600"},
                        64);
  std::vector<std::unique_ptr<net::TFrameSocket>> hostile;
  for (int i = 0; i < 80; ++i)
    hostile.push_back(std::make_unique<net::TFrameSocket>(net::ConnectTcp("127.0.0.1", process.Port(), 5000)));
  // A loaded machine takes a while to accept them all: wait until the server
  // has run out of descriptors.
  for (int i = 0; i < 100 && ReadFile(log_).find("cannot accept connections") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  double cpuBefore = CpuSeconds(process.Pid());
  auto start = std::chrono::steady_clock::now();
  TSocketConnection refused(nullptr);
  refused.SetAddress("127.0.0.1");
  refused.SetPort(process.Port());
  refused.SetServerName(kAppServerProgId);
  EXPECT_ANY_THROW(refused.SetConnected(true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  double cpu = CpuSeconds(process.Pid()) - cpuBefore;
  RecordProperty("cpu_ms_out_of_descriptors", static_cast<int>(cpu * 1000));
  EXPECT_LT(cpu, 0.5);

  hostile.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TSocketConnection connection(nullptr);
  ExpectServed(ConnectClient(connection, process.Port()));
  EXPECT_NE(ReadFile(log_).find("cannot accept connections"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, SocketServerLoadTest, ::testing::Values(Engine::SQLite),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });
