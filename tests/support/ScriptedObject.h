#pragma once
// An automation object for tests: members answer with the lambdas a test
// gives them, and every call is recorded with its arguments.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant/Automation.h"

namespace test_support {

class ScriptedObject : public TAutomationObject {
 public:
  struct Call {
    std::string member;
    std::vector<Variant> args;
  };

  // Registers (or replaces) a member.
  ScriptedObject& On(const std::string& member, std::function<Variant(VarArgs&)> answer) {
    RegisterMethod(member, [this, member, answer](VarArgs& args) {
      Call call{member, {}};
      for (const VarArg& a : args) call.args.push_back(a.Get());
      calls.push_back(call);
      return answer(args);
    });
    return *this;
  }
  ScriptedObject& Answer(const std::string& member, const Variant& value) {
    return On(member, [value](VarArgs&) { return value; });
  }

  // The calls of one member, in order.
  std::vector<Call> CallsOf(const std::string& member) const {
    std::vector<Call> result;
    for (const Call& c : calls)
      if (c.member == member) result.push_back(c);
    return result;
  }

  std::vector<Call> calls;
};

// A new scripted object and the variant that holds it.
inline std::pair<std::shared_ptr<ScriptedObject>, Variant> MakeScripted() {
  auto object = std::make_shared<ScriptedObject>();
  return {object, Variant(AutomationPtr(object))};
}

}  // namespace test_support
