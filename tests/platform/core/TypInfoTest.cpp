/*
 * Exercises the runtime type information published by the fixture classes: the listing of
 * properties, their kinds and type names, and reading and writing values by name or by a dotted
 * path through object-typed properties. Values pass as Variants that are converted to and from
 * each property's type, with enumerations and sets read back by name unless names are turned off.
 * Errors come as EPropertyError with fixed messages, and the Try functions report them by
 * returning false. Events are read and written as TMethod values that carry their event type, so a
 * handler fits only events of that type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixtures.h"

namespace {

// Collects property names in the order GetPropList returns them.
std::vector<std::string> Names(TClass cls) {
  std::vector<std::string> names;
  for (PPropInfo p : GetPropList(cls)) names.push_back(p->Name);
  return names;
}

TEST(PublishedProperties, ListedInheritedFirstInDeclarationOrder) {
  // Name and Tag come first because TComponent publishes them, ahead of the control's own
  // properties.
  const std::vector<std::string> control = {
      "Name",  "Tag",   "Caption", "Visible", "Align", "Ratio",   "Accel",   "Gap",
      "Big",   "Data",  "Stamp",   "Width",   "Font",  "Buddy",   "Partner", "OnClick",
      "OnEnter", "OnKeyDown"};
  EXPECT_EQ(Names(TTestControl::StaticClass()), control);
  // A descendant appends its own; publishing "Caption" again keeps its place.
  std::vector<std::string> button = control;
  button.push_back("Default");
  EXPECT_EQ(Names(TTestButton::StaticClass()), button);
  // The re-published Caption is owned by TTestButton even though it keeps the ancestor's position;
  // the lookup also ignores case.
  EXPECT_EQ(GetPropInfo(TTestButton::StaticClass(), "caption")->Owner, TTestButton::StaticClass());
  EXPECT_EQ(Names(TTestFont::StaticClass()),
            (std::vector<std::string>{"Name", "Size", "Style", "Color", "OnChange"}));
  EXPECT_TRUE(GetPropList(TPersistent::StaticClass()).empty());
}

struct KindCase {
  const char* name;
  TTypeKind kind;
  const char* typeName;
};

TEST(PublishedProperties, KindsAndTypeNames) {
  // Visible is a bool yet reports tkEnumeration with type Boolean; Stamp is a double whose type is
  // the TDateTime set in the fixture; the last two entries reach the font through a dotted path.
  const KindCase cases[] = {
      {"Name", tkString, "string"},        {"Tag", tkInteger, "Integer"},
      {"Visible", tkEnumeration, "Boolean"}, {"Align", tkEnumeration, "TTestAlign"},
      {"Ratio", tkFloat, "Double"},         {"Accel", tkChar, "Char"},
      {"Gap", tkInteger, "Byte"},           {"Big", tkInt64, "Int64"},
      {"Data", tkVariant, "Variant"},       {"Stamp", tkFloat, "TDateTime"},
      {"Font", tkClass, "TTestFont"},       {"Buddy", tkClass, "TTestButton"},
      {"OnClick", tkMethod, "TNotifyEvent"}, {"OnKeyDown", tkMethod, "TTestKeyEvent"},
      {"Font.Style", tkSet, "TTestFontStyles"}, {"Font.Color", tkInteger, "TColor"},
  };
  TTestControl c(nullptr);
  for (const auto& k : cases) {
    // The object overload resolves dotted paths through the actual font object.
    PPropInfo p = GetPropInfo(&c, k.name);
    ASSERT_NE(p, nullptr) << k.name;
    EXPECT_EQ(p->Kind(), k.kind) << k.name;
    EXPECT_EQ(p->PropType->Name, k.typeName) << k.name;
    // PropType gives the same kind as Kind() on the looked-up info.
    EXPECT_EQ(PropType(&c, k.name), k.kind) << k.name;
  }
  EXPECT_EQ(GetPropInfo(&c, "Font")->PropType->ClassType, TTestFont::StaticClass());
  EXPECT_EQ(GetPropInfo(&c, "Align")->PropType->EnumNames,
            (std::vector<std::string>{"alNone", "alTop", "alBottom", "alClient"}));
  // Width was published with a null setter.
  EXPECT_FALSE(GetPropInfo(&c, "Width")->IsWritable());
  // Paths through the declared class work without an object too.
  EXPECT_NE(GetPropInfo(TTestControl::StaticClass(), "Font.Name"), nullptr);
  // Caption is a string, so no path can go through it, and the class lookup yields null rather
  // than raising.
  EXPECT_EQ(GetPropInfo(TTestControl::StaticClass(), "Caption.Name"), nullptr);
}

struct ValueCase {
  const char* path;
  Variant write;
  Variant read;
};

TEST(PublishedProperties, WrittenAndReadByNameAndPath) {
  // Each case writes a value and reads it back; the read value must match in content and Variant
  // type. An integer 12 written to Caption comes back as the string "12", " altop " is trimmed and
  // matched ignoring case, and 9 written to the style set is bits 0 and 3, fsBold and fsStrikeOut.
  const ValueCase cases[] = {
      {"Caption", "OK", "OK"},
      {"caption", 12, "12"},
      {"VISIBLE", false, false},
      {"Visible", "true", true},
      {"Visible", 0, false},
      {"Align", "alClient", "alClient"},
      {"Align", " altop ", "alTop"},
      {"Align", 2, "alBottom"},
      {"Ratio", "0.25", 0.25},
      {"Accel", "Z", "Z"},
      {"Gap", 200, 200},
      {"Tag", "-5", -5},
      {"Big", int64_t{1} << 40, int64_t{1} << 40},
      {"Data", Variant::Null(), Variant::Null()},
      {"Font.Name", "Tahoma", "Tahoma"},
      {"font.SIZE", "12", 12},
      {"Font.Style", "[fsBold, fsUnderline]", "[fsBold,fsUnderline]"},
      {"Font.Style", "fsItalic", "[fsItalic]"},
      {"Font.Style", "[]", "[]"},
      {"Font.Style", 9, "[fsBold,fsStrikeOut]"},
      {"Font.Color", 255, 255},
      {"Name", "btnOK", "btnOK"},
      {"Buddy", Variant(), int64_t{0}},  // an object reads as its address
  };
  TTestControl c(nullptr);
  for (const auto& k : cases) {
    // Writes resolve paths the same way reads do, so "font.SIZE" changes the font object the
    // control owns.
    SetPropValue(&c, k.path, k.write);
    Variant got = GetPropValue(&c, k.path);
    EXPECT_EQ(got, k.read) << k.path << " = " << VarToStr(k.write) << " read " << VarToStr(got);
    EXPECT_EQ(got.Type(), k.read.Type()) << k.path;
  }
  // Later cases leave Size alone, so the 12 from "font.SIZE" remains.
  EXPECT_EQ(c.Font()->Size(), 12);
  EXPECT_EQ(c.Name(), "btnOK");
}

TEST(PublishedProperties, DateTimeReadsAsDate) {
  TTestControl c(nullptr);
  SetPropValue(&c, "Stamp", Variant::FromDateTime(45000.5));
  Variant v = GetPropValue(&c, "Stamp");
  // The value comes back typed as a date while the field itself holds the plain double.
  EXPECT_EQ(v.Type(), VarType::Date);
  EXPECT_DOUBLE_EQ(c.Stamp, 45000.5);
}

TEST(PublishedProperties, OrdinalsWithoutNames) {
  TTestControl c(nullptr);
  SetEnumProp(&c, "Align", "alClient");
  c.Font()->SetStyle({fsItalic, fsStrikeOut});
  // With names off, alClient reads as its ordinal 3, and the set {fsItalic, fsStrikeOut} reads as
  // bits 1 and 3: 2 + 8 = 10.
  EXPECT_EQ(GetPropValue(&c, "Align", false), Variant(3));
  EXPECT_EQ(GetPropValue(&c, "Font.Style", false), Variant(10));
  EXPECT_EQ(GetOrdProp(&c, "Align"), 3);
  EXPECT_EQ(GetOrdProp(&c, "Visible"), 1);
  // Passing false leaves out the brackets as well.
  EXPECT_EQ(GetSetProp(&c, "Font.Style", false), "fsItalic,fsStrikeOut");
  // Ordinal 1 sets only bit 0, which is fsBold.
  SetOrdProp(&c, "Font.Style", 1);
  EXPECT_EQ(GetSetProp(&c, "Font.Style"), "[fsBold]");
  SetSetProp(&c, "Font.Style", "[fsUnderline]");
  EXPECT_TRUE(c.Font()->Style().Contains(fsUnderline));
  // Booleans read by name as True or False; writing "FALSE" shows that name matching ignores case.
  EXPECT_EQ(GetEnumProp(&c, "Visible"), "True");
  SetEnumProp(&c, "Visible", "FALSE");
  EXPECT_FALSE(c.Visible);
  // A char property reads as its character code through GetOrdProp and as a one-character string
  // through GetStrProp.
  EXPECT_EQ(GetOrdProp(&c, "Accel"), 'A');
  EXPECT_EQ(GetStrProp(&c, "Accel"), "A");
  TComponent partner(nullptr);
  c.SetPartner(&partner);
  // An object property's ordinal is the object's address; writing 0 through SetOrdProp clears it
  // via the SetPartner setter.
  EXPECT_EQ(GetOrdProp(&c, "Partner"), reinterpret_cast<intptr_t>(&partner));
  SetOrdProp(&c, "Partner", 0);
  EXPECT_EQ(c.Partner(), nullptr);

  int64_t red = 0;
  // Constant names match regardless of case, so "CLRED" gives the value registered for clRed.
  EXPECT_TRUE(IdentToInt(GetPropInfo(&c, "Font.Color")->PropType, "CLRED", red));
  EXPECT_EQ(red, 0xFF);
  std::string ident;
  EXPECT_TRUE(IntToIdent(TestColorType(), 0, ident));
  EXPECT_EQ(ident, "clBlack");
  // A plain integer type has no named constants.
  EXPECT_FALSE(HasIntegerConsts(GetPropInfo(&c, "Tag")->PropType));
}

TEST(PublishedProperties, TypedAccess) {
  TTestControl c(nullptr);
  SetStrProp(&c, "Font.Name", "Courier");
  EXPECT_EQ(GetStrProp(&c, "FONT.NAME"), "Courier");
  SetFloatProp(&c, "Ratio", 1.5);
  EXPECT_DOUBLE_EQ(GetFloatProp(&c, "ratio"), 1.5);
  SetOrdProp(&c, "Gap", 7);
  EXPECT_EQ(c.Gap, 7);

  EXPECT_EQ(GetObjectProp(&c, "Font"), c.Font());
  // With a class given, the object is returned only if it is of that class; a font is not a
  // component, so the result is null.
  EXPECT_EQ(GetObjectProp(&c, "Font", TComponent::StaticClass()), nullptr);
  EXPECT_EQ(GetObjectPropClass(&c, "Font"), TTestFont::StaticClass());
  // Properties that are not objects have no object class.
  EXPECT_EQ(GetObjectPropClass(&c, "Caption"), nullptr);
  TTestFont source;
  source.SetSize(20);
  SetObjectProp(&c, "Font", &source);  // the setter copies
  EXPECT_EQ(c.Font()->Size(), 20);
  // The control keeps its own font object and only its contents change.
  EXPECT_NE(c.Font(), &source);

  TTestButton button(nullptr);
  SetObjectProp(&c, "Buddy", &button);
  EXPECT_EQ(c.Buddy, &button);
  TTestControl plain(nullptr);
  // Buddy is typed TTestButton, so a plain TTestControl is refused, while nullptr is accepted and
  // clears it.
  EXPECT_THROW(SetObjectProp(&c, "Buddy", &plain), EPropertyError);
  SetObjectProp(&c, "Buddy", nullptr);
  EXPECT_EQ(c.Buddy, nullptr);

  EXPECT_TRUE(IsPublishedProp(&c, "Font.Size"));
  EXPECT_FALSE(IsPublishedProp(&c, "Font.Height"));
  EXPECT_TRUE(HasProperty(&c, "onclick"));
  EXPECT_FALSE(HasProperty(nullptr, "Caption"));
  EXPECT_FALSE(HasProperty(&c, "Buddy.Caption"));  // no object there
  EXPECT_TRUE(PropIsType(&c, "Data", tkVariant));
}

struct ErrorCase {
  const char* path;
  Variant value;
  const char* message;
};

TEST(PublishedProperties, BadNamesAndValuesRaise) {
  // Each bad write must raise with exactly this message and make TrySetPropValue return false.
  // Range checks follow the type: Align has four values (0 to 3), Gap is a byte (0 to 255), and
  // the style set has four elements, so 16, bit 4, is out of range. The range message for a path
  // names only its last property.
  const ErrorCase cases[] = {
      {"Nope", 1, "Unknown property: 'Nope'"},
      {"Font.Nope", 1, "Unknown property: 'Font.Nope'"},
      {"Nope.Name", 1, "Unknown property: 'Nope.Name'"},
      {"Caption.Name", 1, "Property 'Caption' in 'Caption.Name' holds no object"},
      {"Buddy.Caption", 1, "Property 'Buddy' in 'Buddy.Caption' is not assigned"},
      {"Width", 10, "Property 'Width' is read-only"},
      {"Align", "alMiddle", "Invalid value 'alMiddle' for property 'Align' of type TTestAlign"},
      {"Align", 4, "Value 4 is out of range for property 'Align'"},
      {"Gap", 256, "Value 256 is out of range for property 'Gap'"},
      {"Gap", -1, "Value -1 is out of range for property 'Gap'"},
      {"Font.Style", "[fsBold,fsHuge]", "Invalid set element 'fsHuge' for TTestFontStyles"},
      {"Font.Style", 16, "Value 16 is out of range for property 'Style'"},
      {"Accel", "AB", "Property 'Accel' takes exactly one character"},
      {"Partner", 5, "Property 'Partner' takes objects only through SetObjectProp"},
      {"OnClick", 1, "Property 'OnClick' is an event, not a value"},
  };
  TTestControl c(nullptr);
  for (const auto& k : cases) {
    try {
      SetPropValue(&c, k.path, k.value);
      ADD_FAILURE() << k.path << " accepted " << VarToStr(k.value);
    } catch (const EPropertyError& e) {
      EXPECT_STREQ(e.what(), k.message) << k.path;
    }
    // The Try form catches the same error and reports it as false.
    EXPECT_FALSE(TrySetPropValue(&c, k.path, k.value)) << k.path;
  }
  EXPECT_THROW(GetPropValue(&c, "Nope"), EPropertyError);
  EXPECT_THROW(GetPropValue(&c, "OnClick"), EPropertyError);
  EXPECT_THROW(SetPropValue(&c, "Ratio", "abc"), EPropertyError);
  // Typed getters check the kind, so an integer property cannot be read as a string.
  EXPECT_THROW(GetStrProp(&c, "Tag"), EPropertyError);
  EXPECT_THROW(SetFloatProp(&c, "Caption", 1.0), EPropertyError);
  EXPECT_THROW(GetEnumProp(&c, "Tag"), EPropertyError);
  EXPECT_THROW(SetOrdProp(&c, "Width", 3), EPropertyError);
  EXPECT_THROW(PropType(&c, "Nope"), EPropertyError);
  EXPECT_THROW(GetStrProp(nullptr, "Caption"), EPropertyError);
  // A property of one class cannot be used on an object of another.
  TTestFont font;
  // Info looked up on TTestControl is refused for a TTestFont instance.
  EXPECT_THROW(GetStrProp(&font, GetPropInfo(&c, "Caption")), EPropertyError);
  TObject* holder = &c;
  // ResolvePropPath walks every segment but the last, replaces holder with the object reached (the
  // font), and returns the final property's info, which then works only with that holder.
  PPropInfo size = ResolvePropPath(holder, "Font.Size");
  EXPECT_EQ(holder, c.Font());
  // 9 is the font's default size.
  EXPECT_EQ(GetOrdProp(holder, size), 9);
  EXPECT_THROW(GetOrdProp(&c, size), EPropertyError);

  Variant v;
  EXPECT_FALSE(TryGetPropValue(&c, "Nope", v));
  EXPECT_TRUE(TryGetPropValue(&c, "Font.Size", v));
  EXPECT_EQ(v, Variant(9));
  EXPECT_TRUE(TrySetPropValue(&c, "Font.Size", 11));
  EXPECT_EQ(c.Font()->Size(), 11);
}

TEST(PublishedEvents, ReadReplaceAndRestoreByName) {
  TTestControl c(nullptr);
  int clicks = 0;
  c.OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, &c);
    ++clicks;
  };
  // GetMethodProp wraps the current handler together with its event type; a copy compares equal to
  // the original.
  TMethod saved = GetMethodProp(&c, "OnClick");
  ASSERT_TRUE(saved.Assigned());
  EXPECT_EQ(saved.EventType()->Name, "TNotifyEvent");
  EXPECT_EQ(saved, TMethod(saved));

  // An empty TMethod clears the handler; event names also match ignoring case.
  SetMethodProp(&c, "onclick", TMethod());
  EXPECT_FALSE(c.OnClick);
  // An unassigned TMethod compares equal to nullptr.
  EXPECT_TRUE(GetMethodProp(&c, "OnClick") == nullptr);
  c.Click();
  EXPECT_EQ(clicks, 0);

  SetMethodProp(&c, "OnClick", saved);
  c.Click();
  EXPECT_EQ(clicks, 1);

  // A handler fits every event of its type, and no other.
  SetMethodProp(&c, "OnEnter", saved);
  // OnEnter shares TNotifyEvent with OnClick, so the saved click handler runs and counts.
  c.OnEnter(&c);
  EXPECT_EQ(clicks, 2);
  // OnKeyDown has a different signature, so the same TMethod is refused.
  EXPECT_THROW(SetMethodProp(&c, "OnKeyDown", saved), EPropertyError);
  EXPECT_FALSE(TrySetMethodProp(&c, "OnKeyDown", saved));
  // Caption is not an event at all.
  EXPECT_THROW(SetMethodProp(&c, "Caption", saved), EPropertyError);

  // Unknown events.
  EXPECT_THROW(GetMethodProp(&c, "OnNothing"), EPropertyError);
  EXPECT_THROW(SetMethodProp(&c, "OnNothing", saved), EPropertyError);
  // The Try getter returns an unassigned TMethod for unknown names and null objects instead of
  // raising.
  EXPECT_FALSE(TryGetMethodProp(&c, "OnNothing").Assigned());
  EXPECT_FALSE(TryGetMethodProp(nullptr, "OnClick").Assigned());
  EXPECT_FALSE(TrySetMethodProp(&c, "OnNothing", saved));
}

TEST(PublishedEvents, SuspendAndResumeAListOfEvents) {
  TTestControl c(nullptr);
  std::vector<std::string> fired;
  c.OnClick = [&](TObject*) { fired.push_back("click"); };
  c.OnKeyDown = [&](TObject*, int& key) { fired.push_back("key " + std::to_string(key)); };
  // OnMissing does not exist and OnEnter exists but is unassigned; the loop has to handle both.
  const std::vector<std::string> names = {"OnClick", "OnEnter", "OnKeyDown", "OnMissing"};

  std::vector<std::pair<std::string, TMethod>> saved;
  for (const auto& n : names) {
    // Skips names the object does not publish, so SetMethodProp is not reached for them.
    if (!HasProperty(&c, n)) continue;
    saved.emplace_back(n, GetMethodProp(&c, n));
    // Passing nullptr clears the event.
    SetMethodProp(&c, n, nullptr);
  }
  int key = 13;
  c.Click();
  // Guarded because the suspended event is empty.
  if (c.OnKeyDown) c.OnKeyDown(&c, key);
  EXPECT_TRUE(fired.empty());

  // Restoring writes back every saved TMethod, including the empty one for OnEnter, which
  // therefore stays unassigned.
  for (const auto& [n, m] : saved) SetMethodProp(&c, n, m);
  c.Click();
  c.OnKeyDown(&c, key);
  EXPECT_EQ(fired, (std::vector<std::string>{"click", "key 13"}));
  EXPECT_FALSE(c.OnEnter);
}

TEST(PublishedEvents, EventsOnPathsAndTMethodTyping) {
  TTestControl c(nullptr);
  int changes = 0;
  TNotifyEvent onChange = [&](TObject*) { ++changes; };
  // TMethod::From wraps a typed handler; the path reaches the font's OnChange.
  SetMethodProp(&c, "Font.OnChange", TMethod::From(onChange));
  // The write goes through SetSize, which fires OnChange once.
  SetPropValue(&c, "Font.Size", 14);
  EXPECT_EQ(changes, 1);

  TMethod m = GetMethodProp(&c, "Font.OnChange");
  // As<T> yields the handler only when T is the stored event type; otherwise it yields an empty
  // one.
  EXPECT_TRUE(m.As<TNotifyEvent>());
  EXPECT_FALSE(m.As<TTestKeyEvent>());
  // Wrapping an empty handler gives an unassigned TMethod.
  EXPECT_FALSE(TMethod::From(TNotifyEvent()).Assigned());
}

}  // namespace
