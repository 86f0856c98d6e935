#pragma once
// The host program as a module sees it, scripted: the host object, its
// validator, counter and lookup services, and the server objects the data
// module creates by name.

#include <memory>
#include <string>
#include <utility>

#include "support/ScriptedObject.h"

namespace test_support {

// Makes GetMessage of `host` answer the kind and the code followed by `tail`
// ("E" "000038" -> "E000038%s" by default: a message with one placeholder).
inline void AnswerMessages(ScriptedObject& host, const std::string& tail = "%s") {
  host.On("GetMessage", [tail](VarArgs& a) { return Variant(a[0].Get().AsString() + a[1].Get().AsString() + tail); });
}

// A scripted host whose Com_Validator, Com_Counter and Com_F2Window answer
// the scripted validator, counter and lookup, and whose messages answer as
// AnswerMessages does.
struct ScriptedHost {
  ScriptedHost() {
    std::tie(host, hostVar) = MakeScripted();
    std::tie(validator, validatorVar) = MakeScripted();
    std::tie(counter, counterVar) = MakeScripted();
    std::tie(lookup, lookupVar) = MakeScripted();
    host->Answer("Com_Validator", validatorVar).Answer("Com_Counter", counterVar).Answer("Com_F2Window", lookupVar);
    AnswerMessages(*host);
  }

  std::shared_ptr<ScriptedObject> host, validator, counter, lookup;
  Variant hostVar, validatorVar, counterVar, lookupVar;
};

// A scripted application server and lookup server, registered for
// CreateOleObject under the given class names until destroyed; every lookup
// server made is a new scripted object.
class ScriptedServers {
 public:
  ScriptedServers(std::string serverName, std::string lookupName)
      : serverName_(std::move(serverName)), lookupName_(std::move(lookupName)) {
    std::tie(server, serverVar) = MakeScripted();
    RegisterOleClass(serverName_, [object = serverVar] { return object.AsObject(); });
    RegisterOleClass(lookupName_, [] { return MakeScripted().second.AsObject(); });
  }
  ~ScriptedServers() {
    UnregisterOleClass(serverName_);
    UnregisterOleClass(lookupName_);
  }
  ScriptedServers(const ScriptedServers&) = delete;
  ScriptedServers& operator=(const ScriptedServers&) = delete;

  std::shared_ptr<ScriptedObject> server;
  Variant serverVar;

 private:
  std::string serverName_;
  std::string lookupName_;
};

}  // namespace test_support
