#pragma once
// A client of the demo database on each engine: the in-process server
// objects and the host's data services, a broker of the demo user and
// company, and the workstation settings that point the client at them.
// Derived fixtures call SetUp first and stop when it skipped or failed.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "appserver/Database.h"
#include "appserver/HostServices.h"
#include "appserver/ServerObjects.h"
#include "platform/sys/CodePages.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/ScriptedHost.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"

namespace test_support {

class DemoClientTest : public ::testing::TestWithParam<testdb::Engine> {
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
    broker = NewTestBroker(&window);
    broker->SetUserID(appserver::kDemoUserFull);
    broker->SetCompanyID(appserver::kDemoCompany);
    broker->SetProgramID(appserver::kProgramId);
    broker->SetCounterObject(Variant(services->Counter()));
    broker->SetValidatorObject(Variant(services->Validator()));
    ASSERT_TRUE(broker->LoadSysParams());
  }
  // Whether SetUp went through (a derived SetUp goes on only then).
  bool Ready() const { return !IsSkipped() && !HasFailure(); }
  void TearDown() override {
    window.DestroyComponents();
    UnregisterOleClass(appserver::kAppServerProgId);
    UnregisterOleClass(appserver::kLookupServerProgId);
  }

  ScopedAnsiCodePage codePage{936};
  TempFolder folder;
  ScopedEnv registry{"PMV21_REGISTRY", (folder.Path() + "registry.ini").c_str()};
  std::unique_ptr<testdb::TestDatabase> db;
  std::string database;
  std::unique_ptr<appserver::THostDataServices> services;
  FakeBrokerOwner window;
  TBrokers* broker = nullptr;
};

}  // namespace test_support
