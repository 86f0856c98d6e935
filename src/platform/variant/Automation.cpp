/*
 * Late-bound automation dispatch with a process-wide class registry. A VarArg holds either its own
 * value or a reference to a caller's Variant, so Set writes back through by-reference arguments.
 * TAutomationObject keeps named members, matched case-insensitively with SameText, and Invoke
 * routes each call by DispatchKind to a method, a getter or a setter. OleCall, OleGet and OleSet
 * unwrap a Variant to its object and keep it referenced for the call; a put passes its value as
 * the last argument, after any index arguments. A mutex guards the ProgID-to-factory map, and
 * CreateOleObject copies the factory out before it calls it.
 */
#include "platform/variant/Automation.h"

#include <map>
#include <mutex>

#include "platform/core/Exceptions.h"
#include "platform/sys/SysUtils.h"

// Set on the returned argument writes into target, so target must outlive every use of the
// argument.
VarArg VarArg::Ref(Variant& target) {
  VarArg arg;
  arg.ref_ = &target;
  return arg;
}

void VarArg::Set(const Variant& value) {
  if (ref_)
    *ref_ = value;
  else
    value_ = value;
}

// An index past the end gives an empty Variant: with two arguments, i = 2 returns Variant().
Variant OleArg(const VarArgs& args, size_t i) { return i < args.size() ? args[i].Get() : Variant(); }

const Variant& OleRequiredArg(const VarArgs& args, size_t i) {
  // The message counts from 1: a missing i = 0 is reported as argument 1.
  if (i >= args.size()) throw EOleError("The call is missing its argument " + std::to_string(i + 1));
  return args[i].Get();
}

IAutomationObject::~IAutomationObject() = default;

// ---------------------------------------------------------------------------

struct TAutomationObject::Member {
  std::string name;
  bool isProperty = false;
  // A property's getter shares this slot with a method, so Invoke's read path calls it for both
  // kinds.
  Method method;  // a method, or the getter of a property
  Setter setter;  // empty for a read-only property
};

namespace {

// Adds a member, or replaces the one of the same name. The old member object
// is left untouched: a call of it may be running right now.
template <typename MemberPtr>
void AddMember(std::vector<MemberPtr>& members, MemberPtr member) {
  // Linear search; a replaced member keeps its place in the list.
  for (auto& existing : members)
    if (SameText(existing->name, member->name)) {
      // Only the slot's shared_ptr is swapped; a running Invoke holds its own copy, so the old
      // Member lives until that call returns.
      existing = std::move(member);
      return;
    }
  members.push_back(std::move(member));
}

}  // namespace

// Returns the first case-insensitive match; AddMember keeps names unique, so there is at most one.
TAutomationObject::Member* TAutomationObject::Find(const std::string& name) const {
  for (const auto& member : members_)
    if (SameText(member->name, name)) return member.get();
  return nullptr;
}

void TAutomationObject::RegisterMethod(const std::string& name, Method method) {
  auto member = std::make_shared<Member>();
  member->name = name;
  member->method = std::move(method);
  AddMember(members_, std::move(member));
}

void TAutomationObject::RegisterProperty(const std::string& name, Getter getter, Setter setter) {
  auto member = std::make_shared<Member>();
  member->name = name;
  member->isProperty = true;
  member->method = std::move(getter);
  member->setter = std::move(setter);
  AddMember(members_, std::move(member));
}

Variant TAutomationObject::Invoke(const std::string& member, DispatchKind kind, VarArgs& args) {
  // Keep the member alive while it runs, even if the call re-registers it.
  std::shared_ptr<Member> found;
  // Find yields a raw pointer; the loop recovers its owning shared_ptr so the member cannot be
  // freed mid-call.
  if (Member* m = Find(member))
    for (const auto& p : members_)
      if (p.get() == m) found = p;
  if (kind == DispatchKind::PropertyPut) {
    if (!found || !found->isProperty)
      throw EOleError("Property '" + member + "' not supported by automation object");
    if (!found->setter) throw EOleError("Property '" + member + "' is read-only");
    if (args.empty())
      throw EOleError("Property '" + member + "' was assigned without a value");
    // OleSet appends the value after the index arguments: OleSet(obj, "Item", v, {2}) gives args
    // {2, v}, so the setter receives index {2} and value v.
    const Variant value = args.back().Get();
    VarArgs index(args.begin(), args.end() - 1);
    found->setter(index, value);
    return Variant();
  }
  // A late-bound call does not tell a method from a property read, so either
  // kind reaches both kinds of member.
  if (!found) {
    // Only the wording differs; both kinds have already searched the same members.
    if (kind == DispatchKind::Method)
      throw EOleError("Method '" + member + "' not supported by automation object");
    throw EOleError("Property '" + member + "' not supported by automation object");
  }
  // A property registered with an empty getter can only be assigned.
  if (!found->method)
    throw EOleError("Property '" + member + "' is write-only");
  return found->method(args);
}

// ---------------------------------------------------------------------------

namespace {

IAutomationObject& ObjectOf(const Variant& object) {
  if (!object.IsObject())
    throw EOleError("Variant does not reference an automation object");
  return *object.AsObject();
}

}  // namespace

// The arguments are taken by value, so writes through by-value VarArgs land in this local copy;
// OleCallRef lets the caller see them.
Variant OleCall(const Variant& object, const std::string& method, VarArgs args) {
  return OleCallRef(object, method, args);
}

Variant OleCallRef(const Variant& object, const std::string& method, VarArgs& args) {
  // Hold the object for the whole call: the callee may clear the caller's variant.
  AutomationPtr keep = object.IsObject() ? object.AsObject() : nullptr;
  return ObjectOf(object).Invoke(method, DispatchKind::Method, args);
}

Variant OleGet(const Variant& object, const std::string& property, VarArgs args) {
  AutomationPtr keep = object.IsObject() ? object.AsObject() : nullptr;
  return ObjectOf(object).Invoke(property, DispatchKind::PropertyGet, args);
}

void OleSet(const Variant& object, const std::string& property, const Variant& value,
            VarArgs args) {
  AutomationPtr keep = object.IsObject() ? object.AsObject() : nullptr;
  IAutomationObject& target = ObjectOf(object);
  // Appended last, where Invoke's PropertyPut takes args.back() as the value.
  args.emplace_back(value);
  target.Invoke(property, DispatchKind::PropertyPut, args);
}

// ---------------------------------------------------------------------------
// ProgID registry

namespace {

struct OleRegistry {
  std::mutex lock;
  // Upper-cased keys make lookups case-insensitive: "My.Class" and "MY.CLASS" reach the same
  // entry.
  std::map<std::string, OleFactory> classes;  // key: ProgID in upper case
};

OleRegistry& Registry() {
  static OleRegistry registry;
  return registry;
}

}  // namespace

void RegisterOleClass(const std::string& progId, OleFactory factory) {
  // A ProgID made only of spaces is rejected as empty.
  if (Trim(progId).empty()) throw EOleError("Invalid class string: empty ProgID");
  if (!factory) throw EOleError("Invalid class string '" + progId + "': no factory");
  OleRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Registering an existing ProgID replaces its factory.
  r.classes[UpperCase(progId)] = std::move(factory);
}

void UnregisterOleClass(const std::string& progId) {
  OleRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.classes.erase(UpperCase(progId));
}

bool IsOleClassRegistered(const std::string& progId) {
  OleRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.classes.count(UpperCase(progId)) != 0;
}

Variant CreateOleObject(const std::string& progId) {
  OleFactory factory;
  {
    OleRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.classes.find(UpperCase(progId));
    if (it == r.classes.end()) throw EOleError("Invalid class string '" + progId + "'");
    // The factory is copied so that the lock can be released before it runs.
    factory = it->second;
  }
  // Outside the lock: a factory may itself create or register classes.
  AutomationPtr object = factory();
  // A factory that returns null is reported as an error rather than yielding an empty Variant.
  if (!object) throw EOleError("Class '" + progId + "' did not create an object");
  return Variant(std::move(object));
}
