#pragma once
// A demo database as a program module on the workstation sees it: the
// workstation settings name the local server, whose objects run in process
// over the database, and the host's validator and counter answer from it.
// Make it once the database exists; destroy it after the data modules.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "appserver/Database.h"
#include "appserver/HostServices.h"
#include "appserver/ServerObjects.h"
#include "server/Brokers.h"
#include "support/TempFolder.h"

namespace test_support {

class InProcessDemo {
 public:
  explicit InProcessDemo(std::string database) : database_(std::move(database)) {
    std::filesystem::create_directories(folder_.Path() + "client");
    folder_.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder_.Path() +
                                      "client/\nServerPath=" + folder_.Path() + "\n");
    folder_.Write("client/CorvaneC.ini", "[Server Information]\nComputerName=127.0.0.1\n");
    appserver::RegisterServerClasses([this] { return database_; });
    services_ = std::make_unique<appserver::THostDataServices>(database_, appserver::kDemoCompany,
                                                                appserver::kDemoUserFull);
  }
  ~InProcessDemo() {
    UnregisterOleClass(appserver::kAppServerProgId);
    UnregisterOleClass(appserver::kLookupServerProgId);
  }
  InProcessDemo(const InProcessDemo&) = delete;
  InProcessDemo& operator=(const InProcessDemo&) = delete;

  // Signs the broker in as the demo's manager in this program, with the
  // host's validator and counter; false when the system parameters do not load.
  bool SignIn(TBrokers& broker) {
    broker.SetUserID(appserver::kDemoUserFull);
    broker.SetCompanyID(appserver::kDemoCompany);
    broker.SetProgramID(appserver::kProgramId);
    broker.SetCounterObject(Variant(services_->Counter()));
    broker.SetValidatorObject(Variant(services_->Validator()));
    return broker.LoadSysParams();
  }

 private:
  std::string database_;
  TempFolder folder_;
  ScopedEnv registry_{"PMV21_REGISTRY", (folder_.Path() + "registry.ini").c_str()};
  std::unique_ptr<appserver::THostDataServices> services_;
};

}  // namespace test_support
