// Client datasets on the application server process, through the socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "platform/data/DBClient.h"
#include "platform/net/Frames.h"
#include "platform/net/SocketConnection.h"
#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

using namespace appserver;

namespace {

// One client: its connection and its cdsMain, opened on a condition.
struct Client {
  TSocketConnection connection{nullptr};
  TClientDataSet cds{nullptr};
  Client(int port, const std::string& condition) {
    connection.SetAddress("127.0.0.1");
    connection.SetPort(port);
    connection.SetServerName(kAppServerProgId);
    connection.SetUserName(kDemoUserFull);
    connection.SetPassword(testdb::kTestPassword);
    // The connection must be open before AppServer() is called. Connect then receives program,
    // user, company, "DEMO" and two flags as one array.
    connection.SetConnected(true);
    OleCall(connection.AppServer(), "Connect",
            {Variant::ArrayOf({kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true})});
    cds.SetRemoteServer(&connection);
    cds.SetProviderName("pvdMain");
    // With 40 records per packet, Open fetches only the first 40 rows; the test expects 40 and
    // MorePackets before FetchAll brings the total to 72.
    cds.SetPacketRecords(40);
    cds.DataRequest(EncodeDataRequest(condition, ""));
    cds.Open();
  }
  // Edits the current record as the framework saves it: FLAG counted once.
  void Change(double quantity) {
    cds.Edit();
    cds.FieldByName("ME003")->SetAsFloat(quantity);
    // FLAG goes up by one modulo 1000, so 999 becomes 0.
    cds.FieldByName("FLAG")->SetAsFloat((static_cast<int>(cds.FieldByName("FLAG")->AsFloat()) + 1) % 1000);
    cds.Post();
  }
};

}  // namespace

class ClientDataSetTest : public ::testing::TestWithParam<testdb::Engine> {
 protected:
  void SetUp() override {
    TESTDB_CREATE_DEMO(db_, GetParam());
    // The edits below are of 2024, closed in the demo: close no month here.
    db_->Open()->Execute("UPDATE PMV_SYSPARAM SET VALUE = '' WHERE NAME = 'Sys011'");
  }
  std::unique_ptr<testdb::TestDatabase> db_;
};

TEST_P(ClientDataSetTest, PacketsEditsAndTheSecondEditorsReconcileError) {
  testdb::ServerProcess server(db_->ServerName(), "/dev/null");
  Client first(server.Port(), "CSTME.ME001 <= 'A0003'");
  EXPECT_EQ(first.cds.RecordCount(), 40);
  EXPECT_TRUE(first.cds.MorePackets());
  first.cds.FetchAll();
  EXPECT_EQ(first.cds.RecordCount(), 72);
  EXPECT_FALSE(first.cds.FieldByName("ME001C")->AsString().empty());

  // The second client opens the A0001/202401 record before the first saves, so its copy still
  // carries the old FLAG and ME003.
  Client second(server.Port(), "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  first.cds.First();
  first.Change(123);
  EXPECT_EQ(first.cds.ApplyUpdates(0), 0);
  EXPECT_EQ(first.cds.ChangeCount(), 0);

  int reconciled = 0;
  second.cds.OnReconcileError = [&](TClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
    ++reconciled;
    EXPECT_NE(e.Message().find("changed by another user"), std::string::npos) << e.Message();
    action = raSkip;
  };
  second.Change(456);
  // ApplyUpdates(0) answers the number of failed records, here 1. raSkip keeps the change in the
  // log instead of dropping it.
  EXPECT_EQ(second.cds.ApplyUpdates(0), 1);
  EXPECT_EQ(reconciled, 1);
  EXPECT_GT(second.cds.ChangeCount(), 0);  // the change is kept for the user

  Client check(server.Port(), "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  // A fresh client reads the first client's 123, so the second edit never reached the database.
  EXPECT_DOUBLE_EQ(check.cds.FieldByName("ME003")->AsFloat(), 123);
}

TEST_P(ClientDataSetTest, AServerThatDiesKeepsTheChangeLogOfTheClient) {
  testdb::ServerProcess server(db_->ServerName(), "/dev/null");
  Client client(server.Port(), "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  client.Change(99);
  // SIGKILL ends the server without any orderly shutdown. ApplyUpdates must then raise while
  // leaving the one logged change and the edited value in place.
  server.Signal(SIGKILL);
  EXPECT_ANY_THROW(client.cds.ApplyUpdates(0));
  EXPECT_EQ(client.cds.ChangeCount(), 1);
  EXPECT_DOUBLE_EQ(client.cds.FieldByName("ME003")->AsFloat(), 99);
}

INSTANTIATE_TEST_SUITE_P(Engines, ClientDataSetTest, ::testing::Values(testdb::Engine::SQLite, testdb::Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });
