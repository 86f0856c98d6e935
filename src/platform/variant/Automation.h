#pragma once
// Late-bound automation: objects whose members are called by name with
// variant arguments, and a registry of creatable classes by ProgID.
//
//   Variant server = CreateOleObject("Orbal01S.Class1");
//   Variant answer = OleCall(server, "Connect", {VarArg(params), VarArg::Ref(code)});
//
// A member that does not exist raises EOleError naming the member.

#include <functional>
#include <string>
#include <vector>

#include "platform/variant/Variant.h"

enum class DispatchKind { Method, PropertyGet, PropertyPut };

// One argument of an automation call: a value, or a reference to the caller's
// variant that the callee may write ([in, out]).
class VarArg {
 public:
  VarArg(const Variant& value) : value_(value) {}
  VarArg(Variant&& value) : value_(std::move(value)) {}
  template <typename T>
  VarArg(T value) : value_(Variant(value)) {}
  static VarArg Ref(Variant& target);

  bool IsByRef() const { return ref_ != nullptr; }
  const Variant& Get() const { return ref_ ? *ref_ : value_; }
  // Writes the caller's variant for a by-reference argument; a by-value
  // argument only changes the callee's copy.
  void Set(const Variant& value);

 private:
  VarArg() = default;
  Variant value_;
  Variant* ref_ = nullptr;
};

using VarArgs = std::vector<VarArg>;

// Argument i of a call; Empty when the caller passed fewer (an optional one).
Variant OleArg(const VarArgs& args, size_t i);
// Argument i of a call that cannot do without it; EOleError naming its
// position (counted from 1) when the caller passed fewer.
const Variant& OleRequiredArg(const VarArgs& args, size_t i);

class IAutomationObject {
 public:
  virtual ~IAutomationObject();
  // Calls a member. For PropertyPut the last argument is the new value.
  virtual Variant Invoke(const std::string& member, DispatchKind kind, VarArgs& args) = 0;
  // The class name shown in messages.
  virtual std::string AutomationClassName() const { return "IAutomationObject"; }
};

// An automation object whose members are registered by name (compared
// without regard to case). Unregistered members raise EOleError.
class TAutomationObject : public IAutomationObject {
 public:
  using Method = std::function<Variant(VarArgs& args)>;
  using Getter = std::function<Variant(VarArgs& args)>;
  using Setter = std::function<void(VarArgs& args, const Variant& value)>;

  Variant Invoke(const std::string& member, DispatchKind kind, VarArgs& args) override;

 protected:
  void RegisterMethod(const std::string& name, Method method);
  void RegisterProperty(const std::string& name, Getter getter, Setter setter = nullptr);

 private:
  struct Member;
  std::vector<std::shared_ptr<Member>> members_;
  Member* Find(const std::string& name) const;
};

// Calls on a variant that holds an object. EOleError when it holds none.
Variant OleCall(const Variant& object, const std::string& method, VarArgs args = {});
Variant OleCallRef(const Variant& object, const std::string& method, VarArgs& args);
Variant OleGet(const Variant& object, const std::string& property, VarArgs args = {});
void OleSet(const Variant& object, const std::string& property, const Variant& value,
            VarArgs args = {});

// ProgID registry.
using OleFactory = std::function<AutomationPtr()>;
void RegisterOleClass(const std::string& progId, OleFactory factory);
void UnregisterOleClass(const std::string& progId);
bool IsOleClassRegistered(const std::string& progId);
// A new object of the class as a variant. EOleError "Invalid class string"
// naming the ProgID when no such class is registered.
Variant CreateOleObject(const std::string& progId);
