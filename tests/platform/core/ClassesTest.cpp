/*
 * Exercises the object and component framework. Class information is looked up, registered and
 * tested for inheritance by case-insensitive name, and Assign errors name both classes. Owners
 * keep their components in index order, destroy them last first, and refuse duplicate or invalid
 * sibling names and ownership cycles. Insertions, removals and destructions notify the owner's
 * other components and linked partners across owners, and loading and destroying states spread
 * from owner to owned. Fixtures.h supplies the test classes, including a control with a
 * destruction log and a Partner link.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fixtures.h"

namespace {

// Records the notifications it receives (no class information of its own).
class TRecorder : public TComponent {
 public:
  using TComponent::TComponent;
  // One entry per notification: "+" and the name on insert, "-" and the name on remove.
  std::vector<std::string> Seen;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    // The base handling runs first; the override only adds a record.
    TComponent::Notification(component, operation);
    Seen.push_back((operation == opInsert ? "+" : "-") + component->Name());
  }
};

// The owner takes the new control, so tests never delete what Make returns unless they test that.
TTestControl* Make(TComponent* owner, const std::string& name) {
  auto* c = new TTestControl(owner);
  c->SetName(name);
  return c;
}

struct ClassCase {
  TClass cls;
  const char* name;
  bool expected;
};

TEST(Classes, ClassNamesAndInheritance) {
  TComponent root(nullptr);
  auto* unnamed = new TTestUnnamed(&root);
  // TTestUnnamed has no class information of its own, so both ClassName and ClassParent come from
  // its nearest such class, TTestButton, whose parent is TTestControl.
  EXPECT_EQ(unnamed->ClassName(), "TTestButton");  // nearest class with class information
  EXPECT_EQ(unnamed->ClassParent(), TTestControl::StaticClass());
  EXPECT_EQ(TTestButton::StaticClass()->ClassChain(),
            (std::vector<std::string>{"TTestButton", "TTestControl", "TComponent", "TPersistent",
                                      "TObject"}));
  // Name matching ignores case, a class inherits from itself, and an empty name never matches;
  // TTestFont reaches TPersistent but not TComponent.
  const ClassCase cases[] = {
      {TTestButton::StaticClass(), "tcomponent", true},
      {TTestButton::StaticClass(), "TTESTBUTTON", true},
      {TTestButton::StaticClass(), "TObject", true},
      {TTestControl::StaticClass(), "TTestButton", false},
      {TTestFont::StaticClass(), "TComponent", false},
      {TTestFont::StaticClass(), "TPersistent", true},
      {TObject::StaticClass(), "TObject", true},
      {TObject::StaticClass(), "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cls->InheritsFrom(c.name), c.expected) << c.cls->Name << " " << c.name;
  EXPECT_TRUE(unnamed->InheritsFrom(TComponent::StaticClass()));
  EXPECT_FALSE(unnamed->InheritsFrom(TTestFont::StaticClass()));
  // ObjectAs gives null when the class does not inherit, and otherwise gives the same pointer.
  EXPECT_EQ(ObjectAs<TTestFont>(unnamed), nullptr);
  EXPECT_EQ(ObjectAs<TTestControl>(unnamed), unnamed);
}

TEST(Classes, ClassReferencesCreateInstancesWithOwner) {
  TComponent root(nullptr);
  RegisterClass(TTestButton::StaticClass());
  // The lookup ignores case; FindClass throws EClassNotFound where GetClass returns null.
  TClass cls = FindClass("ttestbutton");
  // Create with an owner also inserts the new object into that owner's components.
  TObject* made = cls->Create(&root);
  EXPECT_EQ(made->ClassName(), "TTestButton");
  EXPECT_EQ(root.ComponentCount(), 1);
  EXPECT_EQ(root.Components(0), made);
  EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
  EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
  UnRegisterClass(cls);
  EXPECT_EQ(GetClass("TTestButton"), nullptr);
}

// The error names the source class, or "nil" for null, and the target; from the same class, Assign
// copies the name.
TEST(Classes, AssignWithoutSupportNamesBothClasses) {
  TTestFont font;
  TComponent other(nullptr);
  try {
    font.Assign(&other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TComponent to a TTestFont");
  }
  try {
    font.Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TTestFont");
  }
  TTestFont source;
  source.SetName("Tahoma");
  font.Assign(&source);
  EXPECT_EQ(font.Name(), "Tahoma");
}

// Free destroys owned components last first and depth first: c's children c2 and c1 go before c,
// then b, then a.
TEST(Components, OwnedComponentsInIndexOrderAndDestroyedLastFirst) {
  TTestControl::Log().clear();
  auto* owner = new TComponent(nullptr);
  Make(owner, "a");
  Make(owner, "b");
  TTestControl* c = Make(owner, "c");
  Make(c, "c1");
  Make(c, "c2");
  ASSERT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->Components(1)->Name(), "b");
  EXPECT_EQ(c->ComponentIndex(), 2);
  EXPECT_EQ(c->Owner(), owner);
  // A component with no owner has index -1, and an index outside 0..count-1 throws EListError.
  EXPECT_EQ(owner->ComponentIndex(), -1);
  EXPECT_THROW(owner->Components(3), EListError);
  EXPECT_THROW(owner->Components(-1), EListError);

  owner->Free();
  EXPECT_EQ(TTestControl::Log(), (std::vector<std::string>{"c2", "c1", "c", "b", "a"}));
}

TEST(Components, ComponentDestroyedAloneLeavesItsOwner) {
  TComponent owner(nullptr);
  Make(&owner, "a");
  TTestControl* b = Make(&owner, "b");
  TTestControl* c = Make(&owner, "c");
  // Deleting an owned component removes it from its owner, and later indices shift down by one.
  delete b;
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(c->ComponentIndex(), 1);
  EXPECT_EQ(owner.FindComponent("b"), nullptr);
  c->Free();
  EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(Components, ComponentIndexMovesWithinOwner) {
  TComponent owner(nullptr);
  Make(&owner, "a");
  Make(&owner, "b");
  TTestControl* c = Make(&owner, "c");
  c->SetComponentIndex(0);
  EXPECT_EQ(owner.Components(0), c);
  EXPECT_EQ(owner.Components(1)->Name(), "a");
  // An index past the end puts the component last instead of throwing.
  c->SetComponentIndex(99);
  EXPECT_EQ(c->ComponentIndex(), 2);
}

TEST(Components, FindComponentIgnoresCase) {
  TComponent owner(nullptr);
  TTestControl* btn = Make(&owner, "btnOK");
  Make(&owner, "edName");
  new TTestControl(&owner);  // unnamed
  EXPECT_EQ(owner.FindComponent("BTNOK"), btn);
  EXPECT_EQ(owner.FindComponent("btnok"), btn);
  EXPECT_EQ(owner.FindComponent("btnOK2"), nullptr);
  // An empty name does not find the unnamed component.
  EXPECT_EQ(owner.FindComponent(""), nullptr);
}

struct NameCase {
  const char* name;
  bool valid;
};

TEST(Components, NamesMustBeIdentifiers) {
  // Valid names start with a letter or underscore and go on with letters, digits or underscores;
  // the empty name is allowed, non-ASCII is refused, and a refused name leaves the old one in
  // place.
  const NameCase cases[] = {
      {"btnOK", true}, {"_x1", true}, {"A", true},      {"", true},        {"1abc", false},
      {"a b", false},  {"a.b", false}, {"a-b", false},  {"名字", false},   {" a", false},
  };
  for (const auto& c : cases) {
    TComponent comp(nullptr);
    if (c.valid) {
      EXPECT_NO_THROW(comp.SetName(c.name)) << c.name;
      EXPECT_EQ(comp.Name(), c.name);
    } else {
      EXPECT_THROW(comp.SetName(c.name), EComponentError) << c.name;
      EXPECT_EQ(comp.Name(), "");
    }
  }
}

TEST(Components, DuplicateNamesAmongSiblingsAreRefused) {
  TComponent owner(nullptr);
  TTestControl* a = Make(&owner, "Edit1");
  TTestControl* b = Make(&owner, "Edit2");
  try {
    b->SetName("EDIT1");
    FAIL();
  } catch (const EComponentError& e) {
    // The sibling check ignores case, and the message repeats the requested spelling.
    EXPECT_STREQ(e.what(), "A component named EDIT1 already exists");
  }
  EXPECT_EQ(b->Name(), "Edit2");

  // The same name in another case is a rename of the component itself.
  a->SetName("EDIT1");
  EXPECT_EQ(owner.FindComponent("edit1"), a);
  // Renaming frees the old name.
  a->SetName("edFirst");
  EXPECT_EQ(owner.FindComponent("EDIT1"), nullptr);
  b->SetName("Edit1");
  EXPECT_EQ(owner.FindComponent("edit1"), b);
  // Unnamed siblings may be many; different owners may share names.
  Make(&owner, "");
  Make(&owner, "");
  TComponent other(nullptr);
  EXPECT_NO_THROW(Make(&other, "Edit1"));
  // The name is also checked when the component changes owner.
  TTestControl* stranger = Make(&other, "edFirst");
  // a was renamed edFirst, so inserting a stranger with that name into owner is refused and the
  // stranger stays with other.
  EXPECT_THROW(owner.InsertComponent(stranger), EComponentError);
  EXPECT_EQ(stranger->Owner(), &other);
}

// Insertion takes the component from its previous owner; the new owner's other components get
// opInsert and opRemove notifications.
TEST(Components, InsertAndRemoveNotifyTheOwnersComponents) {
  TComponent first(nullptr);
  TComponent second(nullptr);
  auto* watcher = new TRecorder(&second);
  watcher->SetName("watcher");
  TTestControl* moving = Make(&first, "moving");

  second.InsertComponent(moving);
  EXPECT_EQ(moving->Owner(), &second);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.ComponentCount(), 2);
  second.RemoveComponent(moving);
  EXPECT_EQ(moving->Owner(), nullptr);
  EXPECT_EQ(watcher->Seen, (std::vector<std::string>{"+moving", "-moving"}));
  // Removing a component that is not owned, or inserting a component into itself, throws
  // EComponentError.
  EXPECT_THROW(second.RemoveComponent(moving), EComponentError);
  EXPECT_THROW(moving->InsertComponent(moving), EComponentError);
  // An owner cannot become owned by what it owns.
  moving->InsertComponent(&second);
  // second is owned by moving now, and watcher is owned by second, so this insertion would close a
  // cycle.
  EXPECT_THROW(watcher->InsertComponent(moving), EComponentError);
  // Undone before the delete, since second is a stack object that moving would otherwise destroy
  // as its owner.
  moving->RemoveComponent(&second);
  delete moving;
}

TEST(Components, SiblingsLearnWhenOneGoes) {
  TComponent owner(nullptr);
  TTestControl* holder = Make(&owner, "holder");
  TTestControl* target = Make(&owner, "target");
  holder->SetPartner(target);
  delete target;
  // The owner's other components are notified on destruction, so the holder clears its Partner.
  EXPECT_EQ(holder->Partner(), nullptr);
}

TEST(Components, FreeNotificationAcrossOwners) {
  TComponent form(nullptr);
  auto* module = new TComponent(nullptr);
  TTestControl* holder = Make(&form, "holder");
  TTestControl* target = Make(module, "target");
  // Set through the property, across owners; the target is flagged csFreeNotification so it tells
  // the holder when it goes.
  SetObjectProp(holder, "Partner", target);
  EXPECT_EQ(holder->Partner(), target);
  EXPECT_TRUE(target->ComponentState().Contains(csFreeNotification));
  module->Free();  // destroys the target with its owner
  EXPECT_EQ(holder->Partner(), nullptr);

  // The holder goes first: the target must forget it.
  auto* other = new TComponent(nullptr);
  TTestControl* target2 = Make(other, "target2");
  holder->SetPartner(target2);
  // Freeing the holder must also remove its registration from target2, because target2 notifies on
  // destruction.
  holder->Free();
  delete other;  // would reach the freed holder if the link were left
}

TEST(Components, DestroyComponentsKeepsTheOwner) {
  TComponent owner(nullptr);
  TTestControl* a = Make(&owner, "a");
  TTestControl* b = Make(&owner, "b");
  a->SetPartner(b);
  TTestControl::Log().clear();
  // The owned components go last first, the partner link between them is dropped without fault,
  // and the owner is not left marked as destroying.
  owner.DestroyComponents();
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(TTestControl::Log(), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(owner.IsDestroying());
}

// Records the component state when loading ends and when destroyed.
class TStateProbe : public TComponent {
 public:
  using TComponent::TComponent;
  static std::vector<std::string>& Events() {
    // A function-local static, so events from every probe collect in one list until a test clears
    // it.
    static std::vector<std::string> events;
    return events;
  }
  ~TStateProbe() override {
    // An owned probe reports whether its owner is destroying; the root reports its own state.
    bool ownerDying = Owner() ? Owner()->IsDestroying() : IsDestroying();
    Events().push_back("~" + Name() + (ownerDying ? " destroying" : ""));
  }

 protected:
  void Loaded() override {
    Events().push_back(Name() + (IsLoading() ? " loading" : ""));
    TComponent::Loaded();
  }
};

TEST(Components, LoadingAndDestroyingStates) {
  TStateProbe::Events().clear();
  auto* root = new TStateProbe(nullptr);
  root->SetName("root");
  auto* child = new TStateProbe(root);
  child->SetName("child");
  root->BeginLoading();
  EXPECT_TRUE(child->IsLoading());
  root->EndLoading();
  EXPECT_FALSE(child->IsLoading());
  EXPECT_FALSE(root->IsLoading());
  root->Free();
  // Loaded runs on the root and then the child while both are still loading; the owner is marked
  // destroying before its children's destructors run, and the child goes before the root.
  EXPECT_EQ(TStateProbe::Events(), (std::vector<std::string>{"root loading", "child loading",
                                                              "~child destroying", "~root destroying"}));
}

}  // namespace
