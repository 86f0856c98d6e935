#pragma once
// TObject, TPersistent and TComponent: the roots of the class library
// stand-in.
//
// Each class names itself with PMV21_CLASS(Class, Parent) inside its body and
// defines its class information in its .cpp file with PMV21_PUBLISHED, where
// it also declares its published properties and events (see Published.h):
//
//   // Button.h
//   class TButton : public TControl {
//     PMV21_CLASS(TButton, TControl)
//    public:
//     explicit TButton(TComponent* owner);
//     const std::string& Caption() const;
//     void SetCaption(const std::string& value);
//     TNotifyEvent OnClick;
//   };
//
//   // Button.cpp
//   #include "platform/core/Published.h"
//   PMV21_PUBLISHED(TButton) {
//     b.Property("Caption", &TButton::Caption, &TButton::SetCaption);
//     b.Event("OnClick", &TButton::OnClick);
//   }
//
// A class without PMV21_CLASS reports the name and properties of its nearest
// ancestor that has one.
//
// Components are created on the heap with their owner, `new TButton(form)`;
// the owner destroys them with itself. Destroy a component with Free() (or
// FreeAndNil): that runs BeforeDestruction while the whole object is still
// intact, so the owned components go first and their owner learns of it
// through its own Notification. A plain `delete` also works, but then the
// owned components are destroyed after the derived destructors have run;
// classes whose owned components reach back into them call
// DestroyComponents() at the start of their destructor.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/TypInfo.h"

template <class T>
class TClassBuilder;

// Per-class information: the class reference. Built on first use of the
// class's StaticClass() and kept for the life of the program.
struct TClassInfo {
  TClassInfo();
  ~TClassInfo();
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  std::string Name;
  TClass Parent = nullptr;
  TTypeInfo Type;  // tkClass type information naming this class
  // Creates an instance (components get the owner); nullptr for abstract
  // classes and classes without a fitting constructor.
  TObject* (*Factory)(TComponent* owner) = nullptr;
  // The properties this class publishes itself, in declaration order.
  std::vector<std::unique_ptr<TPropInfo>> OwnProps;

  bool InheritsFrom(TClass other) const;
  bool InheritsFrom(std::string_view className) const;  // case-insensitive
  // All published properties, inherited first, in declaration order; a
  // property published again by a descendant keeps its inherited place.
  const std::vector<PPropInfo>& PropList() const;
  PPropInfo FindProp(std::string_view name) const;  // case-insensitive, no paths
  // A new instance through the factory; EComponentError when the class has none.
  TObject* Create(TComponent* owner = nullptr) const;
  // Class names from this class up to TObject.
  std::vector<std::string> ClassChain() const;

  // Building state (used by TClassBuilder).
  std::atomic<bool> Built{false};
  bool Building = false;

 private:
  void MakeLists() const;
  mutable std::atomic<bool> listsReady_{false};
  mutable std::vector<PPropInfo> props_;
  mutable std::vector<PPropInfo> sorted_;  // by upper-case name
};

// Class registry by name, for readers that create objects from a class name.
void RegisterClass(TClass cls);
void UnRegisterClass(TClass cls);
TClass GetClass(std::string_view name);   // nullptr when not registered
TClass FindClass(std::string_view name);  // EClassNotFound when not registered

// Inside a class body: names the class and its parent.
#define PMV21_CLASS(Class, ParentClass)                                   \
 public:                                                                  \
  using inherited = ParentClass;                                          \
  static TClass StaticClass();                                            \
  TClass ClassType() const override { return StaticClass(); }             \
  friend class TClassBuilder<Class>;                                      \
                                                                          \
 private:                                                                 \
  static void DefinePublished(TClassBuilder<Class>& b);                   \
                                                                          \
 public:

// Text alignment, shared by controls and fields.
PMV21_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter);

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }

  const std::string& ClassName() const { return ClassType()->Name; }
  TClass ClassParent() const { return ClassType()->Parent; }
  bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }
  bool InheritsFrom(std::string_view className) const {
    return ClassType()->InheritsFrom(className);
  }
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }

  // Destroys the object: BeforeDestruction, then delete.
  void Free();
  virtual void BeforeDestruction() {}

 private:
  static void DefinePublished(TClassBuilder<TObject>& b);
  friend class TClassBuilder<TObject>;
};

template <class T>
const TTypeInfo* TTypeInfoOf<T*, std::enable_if_t<std::is_class_v<T>>>::Get() {
  static_assert(std::is_base_of_v<TObject, T>, "published pointers must be TObject classes");
  return &T::StaticClass()->Type;
}

// Frees the object and sets the pointer to nullptr; nothing for nullptr.
template <class T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  if (tmp) tmp->Free();
}

// Checked down-cast: nullptr when the object is not of class T.
template <class T>
T* ObjectAs(TObject* obj) {
  return obj && obj->InheritsFrom(T::StaticClass()) ? static_cast<T*>(obj) : nullptr;
}

class TPersistent : public TObject {
  PMV21_CLASS(TPersistent, TObject)
 public:
  // Copies the value of another object. The default asks the source
  // (AssignTo) and fails with EConvertError "Cannot assign a X to a Y".
  virtual void Assign(TPersistent* source);
  // The name a designer shows: the class name here, the name for components.
  virtual std::string GetNamePath() const;

 protected:
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(TPersistent* source);
};

enum TOperation { opInsert, opRemove };
PMV21_ENUM(TComponentStateItem, csLoading, csReading, csWriting, csDestroying, csDesigning,
           csAncestor, csUpdating, csFixups, csFreeNotification, csInline);
PMV21_SET(TComponentState, TComponentStateItem);

class TComponent : public TPersistent {
  PMV21_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }

  // Owned components, in index order.
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;  // EListError when out of bounds
  // Position in the owner's list; -1 without owner.
  int ComponentIndex() const;
  void SetComponentIndex(int index);  // moved within the owner's list (clamped)

  // The component's name: a valid identifier or empty, unique among the
  // owner's components without regard to case.
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& value);
  // The owned component of that name (without regard to case); nullptr.
  TComponent* FindComponent(std::string_view name) const;

  // Makes this component the owner of the given one (taking it from its
  // current owner) and removes it again. Both notify all owned components.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Destroys all owned components, last first.
  void DestroyComponents();
  // Marks this component and everything it owns as being destroyed.
  void Destroying();

  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }

  TComponentState ComponentState() const { return state_; }
  bool IsLoading() const { return state_.Contains(csLoading); }
  bool IsDestroying() const { return state_.Contains(csDestroying); }

  // Reading a component tree: BeginLoading marks this component and all it
  // owns (recursively) as loading; EndLoading calls Loaded on each, this one
  // first, then the owned ones in index order.
  void BeginLoading();
  void EndLoading();

  // Links this component and `component` (typically one of another owner
  // that holds a reference to this one): when either is destroyed, the other
  // is told through Notification(..., opRemove) and the link goes.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  std::string GetNamePath() const override;
  void BeforeDestruction() override;

 protected:
  // Another component is inserted or removed. The default passes it on to
  // every owned component; overrides clear references with opRemove and call
  // the inherited one.
  virtual void Notification(TComponent* component, TOperation operation);
  // Loading has ended; the default clears csLoading.
  virtual void Loaded();
  // Checks a new name against the owner's components; overridable by owners.
  virtual void ValidateRename(TComponent* component, const std::string& curName,
                              const std::string& newName);
  void SetComponentStateFlag(TComponentStateItem flag, bool on);

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void NotifyAll(TComponent* component, TOperation operation);
  void CleanUp();
  static void CollectTree(TComponent* root, std::vector<TComponent*>& out);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  int tag_ = 0;
  TComponentState state_;
  bool cleanedUp_ = false;
};

// An identifier: a letter or "_", then letters, digits or "_" (ASCII).
bool IsValidIdent(std::string_view name);
