#pragma once
// The application server objects:
//   "Orbal01S.Class1"  Connect, SvrData, Whatis, the record-count, row-limit,
//                      settings and saved-condition calls, and the providers
//                      "pvdMain" (from the program's definition), "pvdColor"
//                      and "pvdConSave"
//   "PickwinS.Class1"  the lookup server: Connect and F2GetData
// Each object serves one client; the identity Connect fixes holds for every
// later call.

#include <map>
#include <memory>
#include <string>

#include "appserver/Providers.h"
#include "appserver/Session.h"
#include "platform/data/DataPacket.h"
#include "platform/variant/Automation.h"

namespace appserver {

inline constexpr const char* kAppServerProgId = "Orbal01S.Class1";
inline constexpr const char* kLookupServerProgId = "PickwinS.Class1";

class TAppServerObject : public TAutomationObject, public IProviderServer {
 public:
  explicit TAppServerObject(std::string db);
  ~TAppServerObject() override;
  std::string AutomationClassName() const override { return kAppServerProgId; }

  // The calls, as the automation members run them.
  int Connect(const Variant& params);
  std::string SvrData();
  Variant Whatis(const std::string& what);
  int64_t GetRecCount();
  Variant GetBaseLimitedRecs(const std::string& prefix, const std::string& condition, int recordCount);
  void SetTopRow(int rows);
  std::string GetFormat(const std::string& company, const std::string& program);
  // A document of the connected company: [file name, content]; Empty when
  // there is no such document.
  Variant CheckOutDocument(const std::string& docId, const std::string& version);
  void LoadTable(const Variant& params);
  std::string InsertConTable(const Variant& params);
  std::string DeleteConTable(const Variant& params);
  std::string ChangeConName(const Variant& oldKey, const Variant& newKey);

  std::vector<std::string> GetProviderNames() override;
  Variant DataRequest(const std::string& provider, const Variant& data) override;
  Variant GetRecords(const std::string& provider, int count, int options) override;
  Variant ApplyUpdates(const std::string& provider, const Variant& delta, int maxErrors) override;

  TServerSession& Session() { return session_; }
  // From any thread: ends the call running on this object soon (its client
  // is gone or the server stops); the object serves nothing afterwards.
  void Cancel() { session_.Cancel(); }

 private:
  TTableProvider& Provider(const std::string& name);
  void MakeProviders();

  TServerSession session_;
  std::map<std::string, std::unique_ptr<TTableProvider>> providers_;
};

class TLookupServerObject : public TAutomationObject {
 public:
  explicit TLookupServerObject(std::string db);
  std::string AutomationClassName() const override { return kLookupServerProgId; }
  void Cancel() { session_.Cancel(); }

  TServerSession& Session() { return session_; }

 private:
  TServerSession session_;
};

// Where the server objects of this process find their database: the server
// workstation settings file "CorvaneS.ini", section "DBE Setting", keys
// "MainDBType" (SQLITE or POSTGRESQL) and "MainDBName" (the file or the
// connection string). A relative SQLite path is taken from the settings
// file's folder. Exception when the settings name no database.
std::string DatabaseFromServerSettings(const std::string& iniPath);

// Registers "Orbal01S.Class1" and "PickwinS.Class1" for CreateOleObject; each
// new object opens the database the function names at that moment. Whoever
// starts the server objects knows where that is (the library main file reads
// the server workstation settings).
void RegisterServerClasses(std::function<std::string()> database);

// Cancels the call running on a server object of this file (nothing for
// any other object): what an object server calls for a connection whose
// client has gone.
void CancelServerCall(const AutomationPtr& object);

}  // namespace appserver
