/*
 * Builds the lazily merged property lists of each class's information, keeps a case-insensitive
 * registry of classes by name, and implements the ownership, naming, notification and destruction
 * rules of TObject, TPersistent and TComponent. Property lists are built once per finished class
 * under a shared recursive mutex, starting from the parent's list. Each component holds its owner
 * pointer, its owned list and its symmetric free-notification links. Inserting or removing a
 * component notifies the owner's whole owned tree through Notification. Destruction runs CleanUp
 * once, from BeforeDestruction or from the destructor, whichever comes first.
 */
#include "platform/core/Classes.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"

// ---------------------------------------------------------------------------
// Class information

namespace pmv21_published {

// Recursive because MakeLists holds it while calling Parent->PropList(), which may build the
// parent's lists and lock again on the same thread.
std::recursive_mutex& ClassInfoMutex() {
  static std::recursive_mutex m;
  return m;
}

// Points the class's type information back at the info itself, so a tkClass TTypeInfo leads to its
// class.
void StartClassInfo(TClassInfo& info, const char* name) {
  info.Name = name;
  info.Type.Kind = tkClass;
  info.Type.Name = name;
  info.Type.ClassType = &info;
}

// Duplicates are refused only among this class's own properties, compared without case. A
// descendant may publish an inherited name again, and MakeLists then puts it in the inherited
// place.
void AddProp(TClassInfo& info, std::unique_ptr<TPropInfo> prop) {
  for (const auto& own : info.OwnProps)
    if (SameText(own->Name, prop->Name))
      throw EPropertyError("Property '" + prop->Name + "' is published twice by " + info.Name);
  info.OwnProps.push_back(std::move(prop));
}

// Each kind needs its matching getter, and all ordinal kinds share GetOrd. tkUnknown never fits,
// so such a property always throws.
void CheckProp(const TPropInfo& prop) {
  bool fits = false;
  switch (prop.Kind()) {
    case tkInteger:
    case tkChar:
    case tkEnumeration:
    case tkSet:
    case tkInt64: fits = bool(prop.GetOrd); break;
    case tkFloat: fits = bool(prop.GetFloat); break;
    case tkString: fits = bool(prop.GetStr); break;
    case tkClass: fits = bool(prop.GetObj); break;
    case tkMethod: fits = bool(prop.GetMethod); break;
    case tkVariant: fits = bool(prop.GetVar); break;
    case tkUnknown: break;
  }
  if (!fits)
    throw EPropertyError("Property '" + prop.Name + "' of " + prop.Owner->Name + ": type " +
                         (prop.PropType ? prop.PropType->Name : std::string("?")) +
                         " does not fit its accessors");
}

}  // namespace pmv21_published

TClassInfo::TClassInfo() = default;
TClassInfo::~TClassInfo() = default;

// The walk starts at this class, so a class counts as inheriting from itself.
bool TClassInfo::InheritsFrom(TClass other) const {
  for (TClass c = this; c; c = c->Parent)
    if (c == other) return true;
  return false;
}

bool TClassInfo::InheritsFrom(std::string_view className) const {
  for (TClass c = this; c; c = c->Parent)
    if (SameText(c->Name, className)) return true;
  return false;
}

void TClassInfo::MakeLists() const {
  std::lock_guard<std::recursive_mutex> lock(pmv21_published::ClassInfoMutex());
  // Checked again under the lock because another thread may have finished the lists while this one
  // waited.
  if (listsReady_.load(std::memory_order_relaxed)) return;
  std::vector<PPropInfo> props;
  // Inherited properties come first, and an own property with an inherited name replaces it in
  // place. Example: parent [Name, Tag] and own [Tag, Caption] give [Name, Tag (own), Caption].
  if (Parent) props = Parent->PropList();
  for (const auto& own : OwnProps) {
    auto same = std::find_if(props.begin(), props.end(),
                             [&](PPropInfo p) { return SameText(p->Name, own->Name); });
    if (same != props.end())
      *same = own.get();
    else
      props.push_back(own.get());
  }
  // A name-sorted copy lets FindProp binary-search with the same case-insensitive comparison used
  // for sorting.
  std::vector<PPropInfo> sorted = props;
  std::sort(sorted.begin(), sorted.end(),
            [](PPropInfo a, PPropInfo b) { return CompareText(a->Name, b->Name) < 0; });
  props_ = std::move(props);
  sorted_ = std::move(sorted);
  // A class still being built may gain properties: keep its lists open.
  if (Built.load(std::memory_order_acquire)) listsReady_.store(true, std::memory_order_release);
}

const std::vector<PPropInfo>& TClassInfo::PropList() const {
  // Until the class is Built, the lists are rebuilt on every call, so properties added meanwhile
  // appear.
  if (!listsReady_.load(std::memory_order_acquire)) MakeLists();
  return props_;
}

PPropInfo TClassInfo::FindProp(std::string_view name) const {
  if (!listsReady_.load(std::memory_order_acquire)) MakeLists();
  // lower_bound yields the first entry not ordered before the name; SameText then confirms it
  // really matches rather than just follows.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                             [](PPropInfo p, std::string_view n) { return CompareText(p->Name, n) < 0; });
  if (it != sorted_.end() && SameText((*it)->Name, name)) return *it;
  return nullptr;
}

TObject* TClassInfo::Create(TComponent* owner) const {
  if (!Factory) throw EComponentError("Cannot create an instance of " + Name);
  return Factory(owner);
}

std::vector<std::string> TClassInfo::ClassChain() const {
  std::vector<std::string> names;
  for (TClass c = this; c; c = c->Parent) names.push_back(c->Name);
  return names;
}

// ---------------------------------------------------------------------------
// Class registry

namespace {
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, TClass>& Registry() {
  static std::map<std::string, TClass> classes;
  return classes;
}
}  // namespace

void RegisterClass(TClass cls) {
  if (!cls) return;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // The key is the upper-cased name, so lookups ignore case. Registering the same class again does
  // nothing; a different class with an equal name throws.
  auto [it, inserted] = Registry().emplace(UpperCase(cls->Name), cls);
  if (!inserted && it->second != cls)
    throw EComponentError("A class named " + cls->Name + " already exists");
}

void UnRegisterClass(TClass cls) {
  if (!cls) return;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(UpperCase(cls->Name));
  // Erases only when the entry is this very class, so another class of the same name stays
  // registered.
  if (it != Registry().end() && it->second == cls) Registry().erase(it);
}

TClass GetClass(std::string_view name) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(UpperCase(name));
  return it == Registry().end() ? nullptr : it->second;
}

TClass FindClass(std::string_view name) {
  TClass cls = GetClass(name);
  if (!cls) throw EClassNotFound("Class " + std::string(name) + " not found");
  return cls;
}

// ---------------------------------------------------------------------------
// TObject, TPersistent

TObject::~TObject() = default;

PMV21_PUBLISHED(TObject) {}

void TObject::Free() {
  // Runs while the full dynamic type is still intact, before any destructor has begun.
  BeforeDestruction();
  delete this;
}

PMV21_PUBLISHED(TPersistent) {}

// Double dispatch: the source is asked to write into this object, and the default AssignTo calls
// back into the destination's AssignError. A nullptr source fails with "nil" as the source name.
void TPersistent::Assign(TPersistent* source) {
  if (source)
    source->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  std::string from = source ? source->ClassName() : std::string("nil");
  throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

std::string TPersistent::GetNamePath() const { return ClassName(); }

// ---------------------------------------------------------------------------
// TComponent

PMV21_PUBLISHED(TComponent) {
  b.Property("Name", &TComponent::Name, &TComponent::SetName);
  b.Property("Tag", &TComponent::Tag, &TComponent::SetTag);
}

bool IsValidIdent(std::string_view name) {
  // Only ASCII letters, digits and "_" count. For example, "_a1" is valid and "1a" is not.
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

// Does nothing more after Free, because CleanUp already ran from BeforeDestruction and set
// cleanedUp_.
TComponent::~TComponent() { CleanUp(); }

void TComponent::BeforeDestruction() { CleanUp(); }

void TComponent::CleanUp() {
  // Marks the whole owned tree as destroying first, so DestroyComponents below detaches owned
  // components silently.
  if (cleanedUp_) return;
  cleanedUp_ = true;
  Destroying();
  while (!freeNotifies_.empty()) {
    // Both sides of the link are dropped before the other component is told, so its Notification
    // cannot reach this list again.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& back = other->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // Detaching last lets the owner notify its remaining components while this object is still
  // whole.
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::SetComponentIndex(int index) {
  if (!owner_) return;
  auto& list = owner_->components_;
  int current = ComponentIndex();
  if (current < 0) return;
  int count = static_cast<int>(list.size());
  // Out-of-range indices are clamped. Example: with 3 components, index 10 becomes 2, the end of
  // the list after the erase.
  index = std::clamp(index, 0, count - 1);
  if (index == current) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, this);
}

void TComponent::SetName(const std::string& value) {
  if (value == name_) return;
  if (!value.empty() && !IsValidIdent(value))
    throw EComponentError("'" + value + "' is not a valid component name");
  // Without an owner, ValidateRename gets a nullptr component and returns at once, so only the
  // identifier syntax is checked.
  if (owner_)
    owner_->ValidateRename(this, name_, value);
  else
    ValidateRename(nullptr, name_, value);
  name_ = value;
}

void TComponent::ValidateRename(TComponent* component, const std::string& curName,
                                const std::string& newName) {
  // A case-only rename skips the search, because the only match would be the component itself.
  if (!component || newName.empty() || SameText(curName, newName)) return;
  TComponent* other = FindComponent(newName);
  if (other && other != component)
    throw EComponentError("A component named " + newName + " already exists");
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component) throw EComponentError("No component to insert");
  // Walks up from this owner, so a component can own neither itself nor any of its own owners.
  for (TComponent* o = this; o; o = o->owner_)
    if (o == component) throw EComponentError("A component cannot own itself");
  if (component->owner_ == this) return;
  // The name is checked against the new owner before it leaves the old one, so on failure it stays
  // where it was.
  ValidateRename(component, std::string(), component->name_);
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  NotifyAll(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->owner_ != this)
    throw EComponentError("The component is not owned by " +
                          (name_.empty() ? ClassName() : name_));
  // Notifies while the component is still listed, so it is told of its own removal too.
  NotifyAll(component, opRemove);
  Remove(component);
}

// Raw list changes without notification or checks; callers notify themselves.
void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component),
                    components_.end());
  component->owner_ = nullptr;
}

void TComponent::NotifyAll(TComponent* component, TOperation operation) {
  // Reaches the whole owned tree, because the default Notification forwards to each owned
  // component recursively.
  Notification(component, operation);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A removed component also loses any free-notification link with this one.
  if (operation == opRemove && component) RemoveFreeNotification(component);
  // A handler may remove components: re-check the bound on every step.
  for (size_t i = 0; i < components_.size(); ++i) components_[i]->Notification(component, operation);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // While the owner lives on, the other owned components learn of it.
    if (IsDestroying())
      Remove(last);
    else
      RemoveComponent(last);
    last->Free();
  }
}

void TComponent::Destroying() {
  // The guard stops a subtree that is already marked from being walked again.
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::SetComponentStateFlag(TComponentStateItem flag, bool on) {
  if (on)
    state_.Include(flag);
  else
    state_.Exclude(flag);
}

void TComponent::CollectTree(TComponent* root, std::vector<TComponent*>& out) {
  out.push_back(root);
  // Preorder: the root, then each owned subtree in index order.
  for (TComponent* c : root->components_) CollectTree(c, out);
}

void TComponent::BeginLoading() {
  std::vector<TComponent*> tree;
  CollectTree(this, tree);
  for (TComponent* c : tree) c->state_.Include(csLoading);
}

void TComponent::EndLoading() {
  std::vector<TComponent*> tree;
  CollectTree(this, tree);
  for (TComponent* c : tree) c->Loaded();
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::FreeNotification(TComponent* component) {
  // The link is symmetric and added once to each side; the state flag set on both stays set after
  // the link is removed.
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  auto& back = component->freeNotifies_;
  if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
  state_.Include(csFreeNotification);
  component->state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  // Removes both directions of the link and leaves csFreeNotification as it is.
  if (!component) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component),
                      freeNotifies_.end());
  auto& back = component->freeNotifies_;
  back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

// The component's own name, which may be empty.
std::string TComponent::GetNamePath() const { return name_; }
