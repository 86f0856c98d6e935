#pragma once
// A client of the demo database on each engine: the demo served in process
// (InProcessDemo) and a broker of the demo user and company signed in to it.
// Derived fixtures call SetUp first and stop when it skipped or failed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sys/CodePages.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/InProcessDemo.h"
#include "support/ScriptedHost.h"
#include "support/TestDatabases.h"

namespace test_support {

class DemoClientTest : public ::testing::TestWithParam<testdb::Engine> {
 protected:
  void SetUp() override {
    TESTDB_CREATE_DEMO(db, GetParam());
    database = db->Name();
    demo = std::make_unique<InProcessDemo>(database);
    broker = NewTestBroker(&window);
    ASSERT_TRUE(demo->SignIn(*broker));
  }
  // Whether SetUp went through (a derived SetUp goes on only then).
  bool Ready() const { return !IsSkipped() && !HasFailure(); }
  void TearDown() override { window.DestroyComponents(); }

  ScopedAnsiCodePage codePage{936};
  std::unique_ptr<testdb::TestDatabase> db;
  std::string database;
  std::unique_ptr<InProcessDemo> demo;
  FakeBrokerOwner window;
  TBrokers* broker = nullptr;
};

}  // namespace test_support
