// The saved schemes on the demo server: save, list, replace, rename, delete
// and the existence check, on each database engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "appserver/Database.h"
#include "appserver/HostServices.h"
#include "appserver/ServerObjects.h"
#include "framework/BaseCD.h"
#include "platform/sys/CodePages.h"
#include "query/QBEScheme.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/ScriptedHost.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"

namespace {

using test_support::FakeBrokerOwner;
using test_support::ScopedEnv;
using test_support::TempFolder;

class TSchemeDm : public TdmBase {
 public:
  explicit TSchemeDm(TComponent* owner) : TdmBase(owner) { cdsMain()->SetProviderName("pvdMain"); }
};

class SchemeStoreTest : public ::testing::TestWithParam<testdb::Engine> {
 protected:
  void SetUp() override {
    TESTDB_CREATE_DEMO(db, GetParam());
    database = db->Name();
    std::filesystem::create_directories(folder.Path() + "client");
    folder.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder.Path() +
                                     "client/\nServerPath=" + folder.Path() + "\n");
    folder.Write("client/CorvaneC.ini", "[Server Information]\nComputerName=127.0.0.1\n");
    appserver::RegisterServerClasses([this] { return database; });
    services = std::make_unique<appserver::THostDataServices>(database, appserver::kDemoCompany,
                                                               appserver::kDemoUserFull);
    broker = test_support::NewTestBroker(&window);
    broker->SetUserID(appserver::kDemoUserFull);
    broker->SetCompanyID(appserver::kDemoCompany);
    broker->SetProgramID(appserver::kProgramId);
    broker->SetCounterObject(Variant(services->Counter()));
    broker->SetValidatorObject(Variant(services->Validator()));
    ASSERT_TRUE(broker->LoadSysParams());
    dm = CreateForm<TSchemeDm>(&window);
    dm->SetBroker(broker);
    ASSERT_TRUE(dm->ConnectServer());
    store = std::make_unique<TQBESchemeStore>(dm, nullptr, appserver::kDemoUserFull, appserver::kProgramId);
  }
  void TearDown() override {
    store.reset();
    window.DestroyComponents();
    UnregisterOleClass(appserver::kAppServerProgId);
    UnregisterOleClass(appserver::kLookupServerProgId);
  }

  std::string Names() {
    std::string names;
    for (const TQBESchemeInfo& info : store->Load()) names += info.Name + ";";
    return names;
  }

  ScopedAnsiCodePage codePage{936};
  TempFolder folder;
  ScopedEnv registry{"PMV21_REGISTRY", (folder.Path() + "registry.ini").c_str()};
  std::unique_ptr<testdb::TestDatabase> db;
  std::string database;
  std::unique_ptr<appserver::THostDataServices> services;
  FakeBrokerOwner window;
  TBrokers* broker = nullptr;
  TSchemeDm* dm = nullptr;
  std::unique_ptr<TQBESchemeStore> store;
};

TEST_P(SchemeStoreTest, SchemesAreSavedListedReplacedRenamedAndDeleted) {
  const std::string grid = "500\aME001\r\n=\r\nA'001\r\nAND\b";
  EXPECT_EQ(store->Save("乙方案", "20260101", qspGrid, grid, false), "");
  EXPECT_EQ(store->Save("甲 'x'", "20260102", qspAdvanced, "0\a(CSTME.ME003 > 0)\x03\x03" "0\x03", false), "");
  EXPECT_EQ(Names(), "乙方案;甲 'x';") << "listed in name order";

  TQBESchemeInfo info;
  ASSERT_TRUE(store->Find("乙方案", info));
  EXPECT_EQ(info.Content, grid) << "control characters and quotes come back as saved";
  EXPECT_EQ(info.Page, 0);
  EXPECT_EQ(info.CreateDate, "20260101");
  EXPECT_TRUE(store->Exists(broker, "甲 'x'")) << "a name with quotes is found";
  EXPECT_FALSE(store->Exists(broker, "甲"));

  EXPECT_NE(store->Save("乙方案", "20260103", qspGrid, "200\a", false), "") << "no silent replace";
  EXPECT_EQ(store->Save("乙方案", "20260103", qspGrid, "200\a", true), "");
  store->Load();
  ASSERT_TRUE(store->Find("乙方案", info));
  EXPECT_EQ(info.Content, "200\a");

  EXPECT_NE(store->Rename("乙方案", "甲 'x'"), "") << "a rename onto another scheme is refused";
  EXPECT_EQ(store->Rename("乙方案", "丙"), "");
  EXPECT_EQ(Names(), "丙;甲 'x';");
  EXPECT_EQ(store->Delete("丙"), "");
  EXPECT_NE(store->Delete("丙"), "") << "deleting what is gone is reported";
  EXPECT_EQ(Names(), "甲 'x';");
}

TEST_P(SchemeStoreTest, AnotherUsersSchemesStayOutOfReach) {
  ASSERT_EQ(store->Save("mine", "20260101", qspGrid, "500\a", false), "");
  TQBESchemeStore other(dm, nullptr, appserver::kDemoUserBrowse, appserver::kProgramId);
  EXPECT_NE(other.Save("theirs", "20260101", qspGrid, "500\a", false), "");
  EXPECT_NE(other.Delete("mine"), "");
  EXPECT_NE(other.Rename("mine", "stolen"), "");
  EXPECT_THROW(other.Load(), Exception);
  EXPECT_EQ(Names(), "mine;");
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemeStoreTest, ::testing::Values(testdb::Engine::SQLite, testdb::Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });

}  // namespace
