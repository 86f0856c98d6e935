/*
 * Exercises late-bound calls on an automation object that is wrapped in a Variant. The in-test
 * server TCounter registers each method and property as a lambda under its name. Tests wrap it
 * through AutomationPtr and drive it with OleCall, OleCallRef, OleGet and OleSet, checking name
 * matching, write-back of by-reference arguments, how long the object lives during a call, and the
 * exact EOleError texts. The OleRegistry tests register factories under a ProgID, create objects
 * from them with CreateOleObject, and unregister each ProgID they added.
 */
#include "platform/variant/Automation.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Exceptions.h"

namespace {

// A small server object: methods, a read/write and a read-only property, an
// indexed property and a method that writes its by-reference arguments.
class TCounter : public TAutomationObject {
 public:
  // destroyed is optional and not owned. When given, the destructor sets it to true, so a test can
  // see the moment the object dies.
  explicit TCounter(bool* destroyed = nullptr) : destroyed_(destroyed) {
    RegisterMethod("Add", [](VarArgs& args) {
      // Arguments go through AsInteger, so text and doubles work too. For example, "4" plus 1.0
      // gives 5.
      return Variant(args.at(0).Get().AsInteger() + args.at(1).Get().AsInteger());
    });
    RegisterMethod("Swap", [](VarArgs& args) {
      // The first value is copied out before slot 0 is overwritten. Without the copy, both slots
      // would end up holding the second value.
      const Variant first = args.at(0).Get();
      args.at(0).Set(args.at(1).Get());
      args.at(1).Set(first);
      return Variant();
    });
    // Clears the by-reference argument, which the lifetime test binds to the variant holding this
    // object. The result then tells whether the destructor already ran while the method was still
    // running.
    RegisterMethod("Release", [destroyed](VarArgs& args) {
      args.at(0).Set(Variant());  // the caller's only reference to this object
      return Variant(destroyed && *destroyed);
    });
    // Value is read/write and backed by value_. Both lambdas capture this, so they are only valid
    // for the object's lifetime.
    RegisterProperty(
        "Value", [this](VarArgs&) { return value_; },
        [this](VarArgs&, const Variant& v) { value_ = v; });
    // No setter is registered, which is what makes OleSet on Name fail as read-only.
    RegisterProperty("Name", [](VarArgs&) { return Variant("Counter"); });
    // The first argument picks an element of items_, which has bounds 1..3. At raises
    // EVariantError outside that range, and the call passes it through unchanged.
    RegisterProperty(
        "Item", [this](VarArgs& args) { return items_.At(args.at(0).Get().AsInteger()); },
        [this](VarArgs& args, const Variant& v) { items_.At(args.at(0).Get().AsInteger()) = v; });
  }
  ~TCounter() override {
    if (destroyed_) *destroyed_ = true;
  }

 private:
  bool* destroyed_;
  Variant value_;
  // Three Empty elements indexed from 1.
  Variant items_ = Variant::CreateArray(1, 3);
};

// Each call builds a new object, so two results never compare equal.
Variant NewCounter() { return Variant(AutomationPtr(std::make_shared<TCounter>())); }

TEST(Automation, CallsMembersByNameWithoutRegardToCase) {
  const Variant counter = NewCounter();
  EXPECT_EQ(OleCall(counter, "Add", {2, 3}).AsInteger(), 5);
  // The member name differs only in case, and the arguments are text and double rather than
  // integers.
  EXPECT_EQ(OleCall(counter, "aDD", {Variant("4"), 1.0}).AsInteger(), 5);

  OleSet(counter, "value", "hello");
  EXPECT_EQ(OleGet(counter, "VALUE").AsString(), "hello");
  EXPECT_EQ(OleGet(counter, "Name").AsString(), "Counter");
  // A late-bound call reaches a property read, and a property read a method.
  EXPECT_EQ(OleCall(counter, "Name").AsString(), "Counter");
  // Reading with arguments reaches the Add method: 1 + 1.
  EXPECT_EQ(OleGet(counter, "Add", {1, 1}).AsInteger(), 2);

  // The index list {2} comes before the value inside the setter, so element 2 of items_ becomes 7.
  OleSet(counter, "Item", 7, {2});
  EXPECT_EQ(OleGet(counter, "Item", {2}).AsInteger(), 7);
  // Element 1 was never written and stays Empty.
  EXPECT_TRUE(OleGet(counter, "Item", {1}).IsEmpty());
  // An error inside the member comes out unchanged.
  EXPECT_THROW(OleGet(counter, "Item", {4}), EVariantError);
}

TEST(Automation, ByReferenceArgumentsAreWrittenByTheCallee) {
  const Variant counter = NewCounter();
  Variant a = "left";
  Variant b = Variant::ArrayOf({1, 2});
  // After the swap, a holds the array and b holds "left".
  OleCall(counter, "Swap", {VarArg::Ref(a), VarArg::Ref(b)});
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(b.AsString(), "left");

  // By value: the callee changes only its own copy.
  Variant c = 1, d = 2;
  // VarArg(c) carries its own copy of c, while VarArg::Ref(d) writes to d. Swap therefore puts 2
  // into args[0] and 1 into d, and leaves c at 1.
  VarArgs args{VarArg(c), VarArg::Ref(d)};
  OleCallRef(counter, "Swap", args);
  EXPECT_EQ(c.AsInteger(), 1);
  EXPECT_EQ(d.AsInteger(), 1);
  EXPECT_EQ(args[0].Get().AsInteger(), 2);
  EXPECT_FALSE(args[0].IsByRef());
  EXPECT_TRUE(args[1].IsByRef());
}

TEST(Automation, ObjectStaysAliveWhileItsCallRuns) {
  bool destroyed = false;
  Variant holder(AutomationPtr(std::make_shared<TCounter>(&destroyed)));
  // holder is both the target and the argument that Release empties. A false result shows the
  // object outlived its last outside reference until the call returned.
  const bool destroyedDuringCall = OleCall(holder, "Release", {VarArg::Ref(holder)}).AsBoolean();
  EXPECT_FALSE(destroyedDuringCall);
  EXPECT_TRUE(holder.IsEmpty());
  EXPECT_TRUE(destroyed);
}

TEST(Automation, MissingMembersAndBadTargetsRaiseOleError) {
  const Variant counter = NewCounter();
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  // "write to a method" fails even though reads do reach methods: only registered properties
  // accept writes.
  const Case cases[] = {
      {"missing method", [&] { OleCall(counter, "Foo"); },
       "Method 'Foo' not supported by automation object"},
      {"missing property read", [&] { OleGet(counter, "Colour"); },
       "Property 'Colour' not supported by automation object"},
      {"missing property write", [&] { OleSet(counter, "Colour", 1); },
       "Property 'Colour' not supported by automation object"},
      {"write to a method", [&] { OleSet(counter, "Add", 1); },
       "Property 'Add' not supported by automation object"},
      {"read-only property", [&] { OleSet(counter, "Name", "x"); }, "Property 'Name' is read-only"},
      {"call on Empty", [] { OleCall(Variant(), "Add"); },
       "Variant does not reference an automation object"},
      {"call on a number", [] { OleGet(Variant(3), "Value"); },
       "Variant does not reference an automation object"},
      {"set on Null", [] { OleSet(Variant::Null(), "Value", 1); },
       "Variant does not reference an automation object"},
  };
  // Every case must raise EOleError. A call that returns is recorded as a failure, and any other
  // exception type escapes and fails the test.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EOleError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(OleGet(counter, "Name").AsString(), "Counter");  // the refused write changed nothing
}

TEST(Automation, ArgumentsTheCallerLeftOut) {
  Variant byRef = "ref";
  const VarArgs args{VarArg(Variant("first")), VarArg::Ref(byRef)};
  // OleArg reads through by-reference arguments and yields Empty past the end, including on an
  // empty list.
  EXPECT_EQ(OleArg(args, 0).AsString(), "first");
  EXPECT_EQ(OleArg(args, 1).AsString(), "ref");
  EXPECT_TRUE(OleArg(args, 2).IsEmpty());
  EXPECT_TRUE(OleArg(VarArgs{}, 0).IsEmpty());

  EXPECT_EQ(OleRequiredArg(args, 1).AsString(), "ref");
  try {
    // The message counts arguments from 1, so index 2 is reported as "argument 3".
    OleRequiredArg(args, 2);
    ADD_FAILURE() << "a missing argument was read";
  } catch (const EOleError& e) {
    EXPECT_STREQ(e.what(), "The call is missing its argument 3");
  }
}

TEST(Automation, ObjectVariants) {
  const Variant a = NewCounter();
  const Variant copy = a;
  EXPECT_TRUE(a.IsObject());
  // Copies name the same object, and equality compares object identity, not state.
  EXPECT_TRUE(a == copy);
  EXPECT_FALSE(a == NewCounter());
  OleSet(copy, "Value", 9);
  EXPECT_EQ(OleGet(a, "Value").AsInteger(), 9);  // both name one object
  // An object variant has no text conversion.
  EXPECT_THROW(a.AsString(), EVariantError);
}

TEST(OleRegistry, CreatesRegisteredClassesByProgId) {
  int created = 0;
  RegisterOleClass("Test.Counter", [&created]() -> AutomationPtr {
    ++created;
    return std::make_shared<TCounter>();
  });
  // ProgIDs are matched without regard to case.
  EXPECT_TRUE(IsOleClassRegistered("test.COUNTER"));

  const Variant first = CreateOleObject("TEST.counter");
  const Variant second = CreateOleObject("Test.Counter");
  // The factory runs once per CreateOleObject, so each call yields a separate object.
  EXPECT_EQ(created, 2);
  ASSERT_TRUE(first.IsObject());
  EXPECT_FALSE(first == second);
  EXPECT_EQ(OleCall(first, "Add", {20, 22}).AsInteger(), 42);

  // Unregistering only stops new creations. Objects already made keep working.
  UnregisterOleClass("TEST.COUNTER");
  EXPECT_FALSE(IsOleClassRegistered("Test.Counter"));
  EXPECT_EQ(OleGet(first, "Name").AsString(), "Counter");  // existing objects live on
}

TEST(OleRegistry, UnknownOrFailingClassesRaiseOleError) {
  struct Case {
    const char* progId;
    const char* inMessage;
  };
  // A factory that returns a null pointer counts as a failed creation, and the message names its
  // ProgID.
  RegisterOleClass("Test.Broken", [] { return AutomationPtr(); });
  const Case cases[] = {
      {"Nobody.Here", "Invalid class string 'Nobody.Here'"},
      {"", "Invalid class string"},
      {"Test.Broken", "Test.Broken"},
  };
  for (const Case& c : cases) {
    try {
      CreateOleObject(c.progId);
      ADD_FAILURE() << c.progId << ": no error";
    } catch (const EOleError& e) {
      EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
    }
  }
  UnregisterOleClass("Test.Broken");
  // A null factory is refused outright and leaves nothing registered.
  EXPECT_THROW(RegisterOleClass("Test.NoFactory", nullptr), EOleError);
  EXPECT_FALSE(IsOleClassRegistered("Test.NoFactory"));
}

}  // namespace
