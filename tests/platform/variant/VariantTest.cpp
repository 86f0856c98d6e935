/*
 * Checks Variant's behaviour. This covers arrays with any bounds in one or two dimensions, value
 * semantics of copies and element writes, and conversion of every type into every target type with
 * the exact error texts. It also covers parsing and printing of numbers, currency and dates,
 * equality and ordering, and the list helpers VarElement and VarElementCount. Conversion tables go
 * through Convert, which turns each outcome into short text so one row can show what a value
 * becomes in all eight targets, errors included. Date tests skip themselves when EncodeDate uses
 * another epoch, because their expected serials depend on it.
 */
#include "platform/variant/Variant.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <limits>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/sys/SysUtils.h"

namespace {

// ---------------------------------------------------------------------------
// Arrays

TEST(VariantArray, TwoDimensionalTableWithItsOwnBounds) {
  // The connection table shape: rows 0..3, columns 0..7.
  Variant table = Variant::CreateArray(0, 3, 0, 7);
  // Bounds are asked for by dimension number, starting at 1.
  ASSERT_EQ(table.DimCount(), 2);
  EXPECT_EQ(table.LowBound(1), 0);
  EXPECT_EQ(table.HighBound(1), 3);
  EXPECT_EQ(table.LowBound(2), 0);
  EXPECT_EQ(table.HighBound(2), 7);
  // r * 10 + c gives every cell its own value, for example (3,7) = 37. A swapped or overlapping
  // layout would show up in the read-back loop.
  for (int r = 0; r <= 3; ++r)
    for (int c = 0; c <= 7; ++c) table.At(r, c) = r * 10 + c;
  for (int r = 0; r <= 3; ++r)
    for (int c = 0; c <= 7; ++c) EXPECT_EQ(table.At(r, c).AsInteger(), r * 10 + c) << r << "," << c;

  // Negative bounds are allowed: rows 5..6 and columns -2..0 make a 2 by 3 table.
  Variant shifted = Variant::CreateArray(5, 6, -2, 0);
  shifted.At(5, -2) = "first";
  shifted.At(6, 0) = "last";
  EXPECT_TRUE(shifted.At(5, -1).IsEmpty());
  EXPECT_EQ(shifted.At(5, -2).AsString(), "first");
  EXPECT_EQ(shifted.At(6, 0).AsString(), "last");
}

TEST(VariantArray, OneDimensionalWithLowBoundFive) {
  Variant a = Variant::CreateArray(5, 9);
  EXPECT_EQ(a.DimCount(), 1);
  EXPECT_EQ(a.LowBound(), 5);
  EXPECT_EQ(a.HighBound(), 9);
  for (int i = 5; i <= 9; ++i) {
    EXPECT_TRUE(a.At(i).IsEmpty());
    a.At(i) = i * i;
  }
  EXPECT_EQ(a.At(5).AsInteger(), 25);
  EXPECT_EQ(a.At(9).AsInteger(), 81);

  // A high bound one below the low bound makes a valid empty array, and any index on it raises.
  Variant empty = Variant::CreateArray(0, -1);
  EXPECT_EQ(empty.HighBound(), -1);
  EXPECT_THROW(empty.At(0), EVariantError);
  // A high bound more than one below the low bound is refused. So are the two oversized shapes
  // below, one from a huge single range and one from 100000 by 100000 cells.
  EXPECT_THROW(Variant::CreateArray(3, 1), EVariantError);
  EXPECT_THROW(Variant::CreateArray(INT_MIN, INT_MAX), EVariantError);
  EXPECT_THROW(Variant::CreateArray(0, 99999, 0, 99999), EVariantError);
}

TEST(VariantArray, BadAccessRaisesVariantError) {
  const Variant one = Variant::CreateArray(5, 7);
  const Variant two = Variant::CreateArray(0, 3, 0, 7);
  const Variant text("abc");
  struct Case {
    const char* what;
    std::function<void()> access;
    const char* inMessage;
  };
  // Each message must contain the offending index, the word "dimension" for a wrong dimension
  // count, or the type name in parentheses for a non-array. Redim accepts only one dimension and
  // no high bound below the low one.
  const Case cases[] = {
      {"below the low bound", [&] { one.At(4); }, "4"},
      {"above the high bound", [&] { one.At(8); }, "8"},
      {"row out of bounds", [&] { two.At(4, 0); }, "4"},
      {"column out of bounds", [&] { two.At(0, 8); }, "8"},
      {"negative column", [&] { two.At(0, -1); }, "-1"},
      {"two indexes on 1-D", [&] { one.At(5, 0); }, "dimension"},
      {"one index on 2-D", [&] { two.At(0); }, "dimension"},
      {"third dimension", [&] { two.LowBound(3); }, "dimension"},
      {"dimension zero", [&] { one.HighBound(0); }, "dimension"},
      {"not an array", [&] { text.At(0); }, "(String)"},
      {"bounds of non-array", [&] { text.LowBound(); }, "(String)"},
      {"redim a 2-D array", [&] { Variant(two).Redim(9); }, "one-dimensional"},
      {"redim below low bound", [&] { Variant(one).Redim(3); }, "bounds"},
  };
  for (const Case& c : cases) {
    try {
      c.access();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EVariantError& e) {
      EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  EXPECT_EQ(text.DimCount(), 0);
}

TEST(VariantArray, NestedArraysAsElements) {
  // Open-parameter shape: element 1 is itself a two-element array.
  Variant params = Variant::ArrayOf({"user", Variant::ArrayOf({"text", 42}), Variant::Null()});
  ASSERT_TRUE(params.At(1).IsArray());
  EXPECT_EQ(params.At(1).At(0).AsString(), "text");
  EXPECT_EQ(params.At(1).At(1).AsInteger(), 42);
  EXPECT_TRUE(params.At(2).IsNull());

  // At returns a writable reference, so chained At calls write into the nested array in place.
  params.At(1).At(1) = 43;
  EXPECT_EQ(params.At(1).At(1).AsInteger(), 43);

  // An array can be stored into one of its own elements.
  params.At(0) = params;
  EXPECT_EQ(params.At(0).At(1).At(1).AsInteger(), 43);
  EXPECT_EQ(params.At(0).At(0).AsString(), "user");
}

TEST(VariantArray, CopiesAreIndependent) {
  Variant original = Variant::ArrayOf({1, 2, Variant::ArrayOf({3, 4})});

  // The copy is independent at every level, so writing into its nested array leaves the original's
  // nested array at 3.
  Variant copy = original;
  copy.At(0) = 100;
  copy.At(2).At(0) = 300;
  EXPECT_EQ(original.At(0).AsInteger(), 1);
  EXPECT_EQ(original.At(2).At(0).AsInteger(), 3);
  EXPECT_EQ(copy.At(0).AsInteger(), 100);
  EXPECT_EQ(copy.At(2).At(0).AsInteger(), 300);

  // Assignment, and a write through an element reference taken before the copy.
  Variant& second = original.At(1);
  Variant assigned;
  assigned = original;
  second = 200;
  EXPECT_EQ(original.At(1).AsInteger(), 200);
  EXPECT_EQ(assigned.At(1).AsInteger(), 2);

  // Redim of a copy leaves the original's shape.
  Variant grown = original;
  // Growing keeps the existing elements and adds Empty ones. Shrinking to 0 keeps only the first
  // element, 1.
  grown.Redim(5);
  EXPECT_EQ(grown.HighBound(), 5);
  EXPECT_TRUE(grown.At(5).IsEmpty());
  EXPECT_EQ(grown.At(1).AsInteger(), 200);
  EXPECT_EQ(original.HighBound(), 2);
  grown.Redim(0);
  EXPECT_EQ(grown.HighBound(), 0);
  EXPECT_EQ(grown.At(0).AsInteger(), 1);
}

// SetAt writes without handing out a reference: the array stays shared with
// its copies, so a write must still reach only the variant written to.
TEST(VariantArray, SetAtWritesOnlyTheVariantWrittenTo) {
  Variant original = Variant::ArrayOf({1, Variant::ArrayOf({2, 3})});
  Variant copy = original;
  copy.SetAt(0, 100);
  // inner is a copy. Its change reaches copy only when SetAt stores it back, and never reaches
  // original.
  Variant inner = copy.At(1);
  inner.SetAt(1, 30);
  copy.SetAt(1, inner);
  EXPECT_EQ(original.At(0).AsInteger(), 1);
  EXPECT_EQ(original.At(1).At(1).AsInteger(), 3);
  EXPECT_EQ(copy.At(0).AsInteger(), 100);
  EXPECT_EQ(copy.At(1).At(1).AsInteger(), 30);
  // A later copy, then a write to the first: each keeps its own.
  Variant later = copy;
  copy.SetAt(0, 7);
  EXPECT_EQ(later.At(0).AsInteger(), 100);
  // An element of the array itself, and the array as its own element.
  copy.SetAt(0, copy.At(1));
  EXPECT_EQ(copy.At(0).At(1).AsInteger(), 30);
  copy.SetAt(1, copy);
  EXPECT_EQ(copy.At(1).At(0).At(1).AsInteger(), 30);

  // For two dimensions, SetAt takes the row and column before the value.
  Variant table = Variant::CreateArray(1, 2, 1, 2);
  Variant tableCopy = table;
  table.SetAt(2, 2, "x");
  EXPECT_EQ(table.At(2, 2).AsString(), "x");
  EXPECT_TRUE(tableCopy.At(2, 2).IsEmpty());

  // The cases in order are: index 2 above high bound 1, one index on a 2-D array, row 0 below low
  // bound 1, and a string that is not an array.
  EXPECT_THROW(copy.SetAt(2, 1), EVariantError);
  EXPECT_THROW(table.SetAt(1, 1), EVariantError);
  EXPECT_THROW(table.SetAt(0, 1, 1), EVariantError);
  EXPECT_THROW(Variant("text").SetAt(0, 1), EVariantError);

  // TextView works only on String variants.
  EXPECT_EQ(Variant("text").TextView(), "text");
  EXPECT_THROW(Variant(1).TextView(), EVariantError);
}

// Arrays are equal only with the same dimension count and bounds and equal elements. Elements use
// the cross-type rule, so int 1 equals int64 1.
TEST(VariantArray, EqualityElementByElement) {
  const Variant a = Variant::ArrayOf({1, "x", Variant::ArrayOf({2.5})});
  struct Case {
    const char* what;
    Variant other;
    bool equal;
  };
  Variant shifted = Variant::CreateArray(1, 3);
  shifted.At(1) = 1;
  shifted.At(2) = "x";
  shifted.At(3) = Variant::ArrayOf({2.5});
  Variant twoD = Variant::CreateArray(0, 0, 0, 2);
  const Case cases[] = {
      {"same values", Variant::ArrayOf({int64_t{1}, "x", Variant::ArrayOf({2.5})}), true},
      {"nested differs", Variant::ArrayOf({1, "x", Variant::ArrayOf({2.6})}), false},
      {"shorter", Variant::ArrayOf({1, "x"}), false},
      {"other low bound", shifted, false},
      {"2-D of the same count", twoD, false},
      {"not an array", Variant(1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(a == c.other, c.equal) << c.what;
}

// VarElement reads a 1-D array from its first element whatever the low bound. It treats any other
// single value as a one-element list, and gives Empty for Empty, for 2-D arrays and out of range.
TEST(VariantArray, ElementsOfAListArgumentCountFromTheFirst) {
  // Low bound 5: element 0 is At(5), whatever the bounds.
  Variant shifted = Variant::CreateArray(5, 7);
  for (int i = 5; i <= 7; ++i) shifted.At(i) = i * 10;
  const Variant twoD = Variant::CreateArray(0, 1, 0, 1);
  struct Case {
    const char* what;
    Variant list;
    int index;
    Variant expected;  // Empty: no such element
  };
  const Case cases[] = {
      {"first of low bound 5", shifted, 0, 50},
      {"last of low bound 5", shifted, 2, 70},
      {"one past the last", shifted, 3, Variant()},
      {"before the first", shifted, -1, Variant()},
      {"empty array", Variant::CreateArray(0, -1), 0, Variant()},
      {"a single value is its own first", Variant("A0007"), 0, "A0007"},
      {"a single value has no second", Variant("A0007"), 1, Variant()},
      {"Empty has no first", Variant(), 0, Variant()},
      {"a 2-D array is no list", twoD, 0, Variant()},
  };
  for (const Case& c : cases) {
    const Variant got = VarElement(c.list, c.index);
    // The type is checked as well as equality, so an Empty result cannot pass for some other value
    // that happens to compare equal.
    EXPECT_EQ(got.Type(), c.expected.Type()) << c.what;
    EXPECT_TRUE(got == c.expected) << c.what;
  }
  struct CountCase {
    const char* what;
    Variant list;
    int count;
  } counts[] = {
      {"low bound 5", shifted, 3}, {"empty array", Variant::CreateArray(0, -1), 0}, {"single value", Variant(0), 1},
      {"Empty", Variant(), 0},     {"2-D array", twoD, 0},
  };
  for (const CountCase& c : counts) EXPECT_EQ(VarElementCount(c.list), c.count) << c.what;
}

// ---------------------------------------------------------------------------
// Conversions

enum Target { kBoolean, kSmallInt, kInteger, kInt64, kDouble, kCurrency, kDate, kString, kTargets };
// The entries must stay in Target order, because Convert looks up the expected type name by
// target.
const VarType kTargetTypes[kTargets] = {VarType::Boolean, VarType::SmallInt, VarType::Integer,
                                        VarType::Int64,   VarType::Double,   VarType::Currency,
                                        VarType::Date,    VarType::String};

// The converted value as text, or "cast"/"overflow" for the two errors.
std::string Convert(const Variant& v, Target target) {
  // Currency is shown as its scaled integer, the value times 10000, and strings are quoted so an
  // empty result stays visible.
  try {
    switch (target) {
      case kBoolean: return v.AsBoolean() ? "True" : "False";
      case kSmallInt: return std::to_string(v.AsSmallInt());
      case kInteger: return std::to_string(v.AsInteger());
      case kInt64: return std::to_string(v.AsInt64());
      case kDouble: return FloatToStr(v.AsDouble());
      case kCurrency: return std::to_string(v.AsCurrency().scaled);
      case kDate: return FloatToStr(v.AsDateTime());
      case kString: return "'" + v.AsString() + "'";
      default: break;
    }
  } catch (const EVariantError& e) {
    // Every conversion error must name both the source and target types. The message's prefix then
    // decides between "cast" and "overflow".
    const std::string message = e.what();
    const std::string names = std::string("variant of type (") + VarTypeName(v.Type()) +
                              ") into type (" + VarTypeName(kTargetTypes[target]) + ")";
    EXPECT_NE(message.find(names), std::string::npos) << message;
    if (message.rfind("Could not convert ", 0) == 0) return "cast";
    if (message.rfind("Overflow while converting ", 0) == 0) return "overflow";
    return "unexpected message: " + message;
  }
  // Reached only for kTargets or an out-of-range target.
  return "?";
}

struct ConversionCase {
  const char* what;
  Variant value;
  std::array<const char*, kTargets> expected;  // Boolean SmallInt Integer Int64 Double Currency Date String
};

// Each case is checked against all eight targets in Target order.
void CheckConversions(const std::vector<ConversionCase>& cases) {
  for (const ConversionCase& c : cases)
    for (int t = 0; t < kTargets; ++t)
      EXPECT_EQ(Convert(c.value, static_cast<Target>(t)), c.expected[t])
          << c.what << " into " << VarTypeName(kTargetTypes[t]);
}

// Date serials count days from 1899-12-30.
bool DateSerialsAvailable() { return EncodeDate(1899, 12, 30) == 0 && EncodeDate(2024, 3, 5) == 45356; }

TEST(VariantConversion, EveryTypeToEveryTarget) {
  // A one-element array refuses every target, String included.
  Variant array = Variant::ArrayOf({1});
  // Empty becomes zero, False or empty text, while Null refuses everything. True is -1, which is
  // -10000 as scaled currency. Doubles round half to even: 2.5 gives 2 and 3.5 gives 4. Currency
  // 123456 is 12.3456 and truncates to 12 in this table. Text parses as a number with a decimal
  // point only; "1,5" and words are refused. Numeric text never becomes a Date.
  CheckConversions({
      {"Empty", Variant(), {"False", "0", "0", "0", "0", "0", "0", "''"}},
      {"Null", Variant::Null(), {"cast", "cast", "cast", "cast", "cast", "cast", "cast", "cast"}},
      {"True", Variant(true), {"True", "-1", "-1", "-1", "-1", "-10000", "-1", "'True'"}},
      {"False", Variant(false), {"False", "0", "0", "0", "0", "0", "0", "'False'"}},
      {"SmallInt", Variant(int16_t{-5}), {"True", "-5", "-5", "-5", "-5", "-50000", "-5", "'-5'"}},
      {"Integer", Variant(70000),
       {"True", "overflow", "70000", "70000", "70000", "700000000", "70000", "'70000'"}},
      {"Int64", Variant(int64_t{2000000000000000}),
       {"True", "overflow", "overflow", "2000000000000000", "2E15", "overflow", "2E15",
        "'2000000000000000'"}},
      {"Double half", Variant(2.5), {"True", "2", "2", "2", "2.5", "25000", "2.5", "'2.5'"}},
      {"Double odd half", Variant(3.5), {"True", "4", "4", "4", "3.5", "35000", "3.5", "'3.5'"}},
      {"Double negative half", Variant(-2.5),
       {"True", "-2", "-2", "-2", "-2.5", "-25000", "-2.5", "'-2.5'"}},
      {"Double zero", Variant(0.0), {"False", "0", "0", "0", "0", "0", "0", "'0'"}},
      {"Double huge", Variant(1e20),
       {"True", "overflow", "overflow", "overflow", "1E20", "overflow", "1E20", "'1E20'"}},
      {"Currency", Variant(Currency{123456}),
       {"True", "12", "12", "12", "12.3456", "123456", "12.3456", "'12.3456'"}},
      {"Currency half", Variant(Currency{25000}),
       {"True", "2", "2", "2", "2.5", "25000", "2.5", "'2.5'"}},
      {"integer text", Variant("12"), {"True", "12", "12", "12", "12", "120000", "cast", "'12'"}},
      {"decimal text", Variant("2.5"), {"True", "2", "2", "2", "2.5", "25000", "cast", "'2.5'"}},
      {"big text", Variant("99999"),
       {"True", "overflow", "99999", "99999", "99999", "999990000", "cast", "'99999'"}},
      {"Boolean text", Variant(" TRUE "),
       {"True", "-1", "-1", "-1", "-1", "-10000", "cast", "' TRUE '"}},
      {"word", Variant("abc"), {"cast", "cast", "cast", "cast", "cast", "cast", "cast", "'abc'"}},
      {"empty text", Variant(""), {"cast", "cast", "cast", "cast", "cast", "cast", "cast", "''"}},
      {"comma decimal", Variant("1,5"),
       {"cast", "cast", "cast", "cast", "cast", "cast", "cast", "'1,5'"}},
      {"array", array, {"cast", "cast", "cast", "cast", "cast", "cast", "cast", "cast"}},
  });
}

TEST(VariantConversion, DatesToEveryTarget) {
  // The expected serials below depend on the epoch the skip checks.
  if (!DateSerialsAvailable()) GTEST_SKIP() << "date serials are not counted from 1899-12-30";
  // Half past two is 14.5/24, or 0.6041666667 of a day. Integer targets round it up to serial + 1
  // (45357), and SmallInt overflows because the serial exceeds 32767. Currency is 45356.6041666667
  // × 10000 rounded, giving 453566042. The date text's 08:15 is 8.25/24, or 0.34375, and only the
  // Date target accepts that text.
  const TDateTime afternoon = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
  CheckConversions({
      {"Date and time", Variant::FromDateTime(afternoon),
       {"True", "overflow", "45357", "45357", "45356.6041666667", "453566042", "45356.6041666667",
        "'2024/03/05 14:30:00'"}},
      {"Date only", Variant::FromDateTime(EncodeDate(2024, 3, 5)),
       {"True", "overflow", "45356", "45356", "45356", "453560000", "45356", "'2024/03/05'"}},
      {"date text", Variant("2024-03-05 08:15"),
       {"cast", "cast", "cast", "cast", "cast", "cast", "45356.34375", "'2024-03-05 08:15'"}},
  });
}

// Full texts: "Could not convert" for a type that cannot convert, "Overflow while converting" for
// a value out of range.
TEST(VariantConversion, MessageNamesBothTypes) {
  try {
    Variant("abc").AsDouble();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
  }
  try {
    Variant(40000).AsSmallInt();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Overflow while converting variant of type (Integer) into type (SmallInt)");
  }
}

TEST(VariantConversion, NullAndEmptyTests) {
  // VarToStr maps both Null and Empty to "".
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStr(Variant()), "");
  EXPECT_EQ(VarToStr(Variant(7)), "7");
  EXPECT_TRUE(VarIsNull(Variant::Null()));
  EXPECT_FALSE(VarIsNull(Variant()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_FALSE(VarIsEmpty(Variant("")));
  EXPECT_TRUE(VarIsArray(Variant::ArrayOf({})));
  // Empty yields a null object pointer, while Null and numbers raise.
  EXPECT_THROW(Variant::Null().AsObject(), EVariantError);
  EXPECT_EQ(Variant().AsObject(), nullptr);
  EXPECT_THROW(Variant(1).AsObject(), EVariantError);
  // A null object pointer does not make an object variant.
  EXPECT_TRUE(Variant(AutomationPtr()).IsEmpty());
}

// True and False match without regard to case. Any numeric text also converts, with nonzero as
// True, so "1E-3" is True. Other words are refused.
TEST(VariantConversion, BooleanTexts) {
  struct Case {
    const char* text;
    const char* expected;  // "True", "False" or "cast"
  };
  const Case cases[] = {
      {"True", "True"}, {"true", "True"},   {"TRUE", "True"},  {"False", "False"},
      {"fAlSe", "False"}, {"1", "True"},    {"0", "False"},    {"-1", "True"},
      {"0.0", "False"}, {"2.5", "True"},    {"1E-3", "True"},  {"yes", "cast"},
      {"", "cast"},     {"Truex", "cast"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(Variant(c.text), kBoolean), c.expected) << c.text;
}

// Parsing always uses a decimal point, with an optional sign, an exponent and surrounding spaces.
// inf, nan and hex floats are refused.
TEST(VariantConversion, NumberTextsAreInvariant) {
  struct ToNumber {
    const char* text;
    double expected;
  };
  const ToNumber reads[] = {
      {"1.5", 1.5}, {"-0.25", -0.25}, {"1E3", 1000}, {" 7 ", 7}, {"+2", 2}, {"1.5e-5", 1.5e-5},
  };
  for (const ToNumber& c : reads) EXPECT_EQ(Variant(c.text).AsDouble(), c.expected) << c.text;
  for (const char* bad : {"1,5", "1.5.2", "$", "inf", "nan", "0x10p1"})
    EXPECT_THROW(Variant(bad).AsDouble(), EVariantError) << bad;
  EXPECT_EQ(Variant("$1F").AsInteger(), 31);  // hex as the class library reads it

  struct ToText {
    double value;
    const char* expected;
  };
  // Printing rounds away binary noise, so 0.1 + 0.2 prints as "0.3". Exponents use a capital E
  // with no plus sign and no leading zeros.
  const ToText writes[] = {
      {0.1, "0.1"}, {1e20, "1E20"}, {-3.0, "-3"}, {1.5e-5, "1.5E-5"}, {0.1 + 0.2, "0.3"},
  };
  for (const ToText& c : writes) EXPECT_EQ(Variant(c.value).AsString(), c.expected);
}

// Rounding happens before the range check. 2147483647.5 rounds to 2147483648 and overflows, while
// -2147483648.5 rounds to even, -2147483648, which fits. 32767.5 likewise becomes 32768, past
// SmallInt.
TEST(VariantConversion, DoubleToIntegerRoundsHalfToEvenWithinRange) {
  struct Case {
    double value;
    Target target;
    const char* expected;
  };
  const Case cases[] = {
      {0.5, kInteger, "0"},
      {1.5, kInteger, "2"},
      {2.5, kInteger, "2"},
      {-0.5, kInteger, "0"},
      {-1.5, kInteger, "-2"},
      {2.4999, kInteger, "2"},
      {2.5000001, kInteger, "3"},
      {2147483647.4, kInteger, "2147483647"},
      {2147483647.5, kInteger, "overflow"},
      {-2147483648.5, kInteger, "-2147483648"},
      {-2147483649.0, kInteger, "overflow"},
      {32767.5, kSmallInt, "overflow"},
      {-32768.4, kSmallInt, "-32768"},
      {9.3e18, kInt64, "overflow"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Convert(Variant(c.value), c.target), c.expected) << c.value;
}

// Scaling multiplies by 10000 and rounds half away from zero: 1.23455 gives 12345.5, then 12346,
// and -0.00005 gives -1. 1e15 is past the scaled range, and NaN is refused.
TEST(VariantConversion, CurrencyRoundsHalfAwayFromZero) {
  struct Case {
    double value;
    int64_t scaled;
  };
  const Case cases[] = {
      {1.23455, 12346},    {-1.23455, -12346},     {2.00005, 20001},  {1.234549, 12345},
      {0.00005, 1},        {-0.00005, -1},         {0.00004, 0},      {1e-300, 0},
      {12.5, 125000},      {922337203685477.0, 9223372036854770000},
  };
  for (const Case& c : cases) EXPECT_EQ(Currency::FromDouble(c.value).scaled, c.scaled) << c.value;
  EXPECT_THROW(Currency::FromDouble(1e15), EVariantError);
  EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), EVariantError);

  struct TextCase {
    const char* text;
    int64_t scaled;
  };
  const TextCase texts[] = {
      {"1.23455", 12346}, {"-0.00015", -2}, {"12", 120000}, {"0.1", 1000},
      {"922337203685477.5807", INT64_MAX}, {"1E2", 1000000},
  };
  // Text is scaled exactly rather than through a double, so "922337203685477.5807" reaches
  // INT64_MAX and one more unit overflows. "-0.00015" becomes -1.5, then -2.
  for (const TextCase& c : texts) EXPECT_EQ(Variant(c.text).AsCurrency().scaled, c.scaled) << c.text;
  EXPECT_EQ(Convert(Variant("922337203685477.5808"), kCurrency), "overflow");

  struct ToText {
    int64_t scaled;
    const char* expected;
  };
  const ToText writes[] = {
      {123456, "12.3456"}, {120000, "12"}, {125000, "12.5"}, {-1, "-0.0001"},
      {0, "0"},            {INT64_MIN, "-922337203685477.5808"},
  };
  // Printing drops trailing fractional zeros and handles INT64_MIN.
  for (const ToText& c : writes) EXPECT_EQ(Variant(Currency{c.scaled}).AsString(), c.expected);
}

TEST(VariantConversion, DateTexts) {
  if (!DateSerialsAvailable()) GTEST_SKIP() << "date serials are not counted from 1899-12-30";
  struct Case {
    const char* text;
    TDateTime expected;
  };
  // Dates are year first with "/" or "-", one separator kind throughout, an optional h:m or h:m:s,
  // and surrounding spaces. Serial -1.25 is the day before the epoch at 06:00: the fraction counts
  // forward from that day's midnight.
  const Case cases[] = {
      {"2024/03/05", EncodeDate(2024, 3, 5)},
      {"2024-03-05", EncodeDate(2024, 3, 5)},
      {"2024/3/5 8:15:30", EncodeDate(2024, 3, 5) + EncodeTime(8, 15, 30, 0)},
      {" 1899/12/30 ", 0},
      {"1899/12/29 06:00", -1.25},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Variant(c.text).AsDateTime(), c.expected) << c.text;
  // The refused texts in order are: a day that does not exist, mixed separators, hour 25, a T
  // separator, day first, an hour alone, and four time parts.
  for (const char* bad : {"2024/02/30", "2024-03/05", "2024/03/05 25:00", "2024/03/05T08:00",
                          "05/03/2024", "2024/03/05 08", "2024/03/05 08:15:30:10"})
    EXPECT_EQ(Convert(Variant(bad), kDate), "cast") << bad;

  // Back to text, before the epoch too.
  EXPECT_EQ(Variant::FromDateTime(-1.25).AsString(), "1899/12/29 06:00:00");
  // A serial too large for a calendar date still makes a Date variant but cannot become text.
  EXPECT_EQ(Variant::FromDateTime(1e9).Type(), VarType::Date);
  EXPECT_EQ(Convert(Variant::FromDateTime(1e9), kString), "cast");
}

// ---------------------------------------------------------------------------
// Comparison

TEST(VariantComparison, EqualityAcrossTypes) {
  struct Case {
    Variant a;
    Variant b;
    bool equal;
  };
  // Numbers compare by value across types, and numeric text equals the matching number. String
  // comparison is case-sensitive. Empty equals only Empty, Null equals Null, and True equals -1.
  // Every pair is also checked in reverse order.
  const Case cases[] = {
      {Variant(1), Variant(int64_t{1}), true},
      {Variant(1), Variant(1.0), true},
      {Variant(int16_t{2}), Variant(Currency{20000}), true},
      {Variant(Currency{15000}), Variant(1.5), true},
      {Variant(1), Variant(2), false},
      {Variant("abc"), Variant("abc"), true},
      {Variant("abc"), Variant("ABC"), false},
      {Variant("8000"), Variant(8000), true},
      {Variant("abc"), Variant(0), false},
      {Variant(), Variant(), true},
      {Variant(), Variant(0), false},
      {Variant(), Variant(""), false},
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(), false},
      {Variant(true), Variant(true), true},
      {Variant(true), Variant(-1), true},
      {Variant(false), Variant(true), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << VarToStr(c.a) << " vs " << VarToStr(c.b);
    EXPECT_EQ(c.b == c.a, c.equal) << VarToStr(c.b) << " vs " << VarToStr(c.a);
  }
}

TEST(VariantComparison, Ordering) {
  struct Case {
    Variant a;
    Variant b;
    int expected;
  };
  // INT64_MAX and INT64_MAX - 1 round to the same double, so telling them apart needs exact
  // integer comparison. "10" against 9 compares as numbers. Empty orders like 0 even though ==
  // says they differ.
  const Case cases[] = {
      {Variant(8000), Variant(8000), 0},      {Variant(8000), Variant(8000.5), -1},
      {Variant(int64_t{INT64_MAX}), Variant(int64_t{INT64_MAX - 1}), 1},
      {Variant("abc"), Variant("abd"), -1},   {Variant("10"), Variant(9), 1},
      {Variant(), Variant(0), 0},             {Variant(), Variant("a"), -1},
      {Variant(true), Variant(0), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(VarCompare(c.a, c.b), c.expected);
  // Ordering is refused for Null, for non-numeric text against a number, and for arrays.
  EXPECT_THROW(VarCompare(Variant::Null(), Variant(1)), EVariantError);
  EXPECT_THROW(VarCompare(Variant("abc"), Variant(1)), EVariantError);
  EXPECT_THROW(VarCompare(Variant::ArrayOf({1}), Variant::ArrayOf({1})), EVariantError);
}

}  // namespace

TEST(VariantFormat, FormatArgs) {
  struct Case {
    const char* format;
    std::vector<Variant> args;
    const char* expected;
  };
  // %x prints uppercase hex, %n adds thousands separators, and %e prints a capital E with a signed
  // two-digit exponent. "%1:s %0:s %s" gives "b a b" because a plain %s takes the argument after
  // the last one used. Extra arguments are ignored, and Null prints as "".
  const Case cases[] = {
      {"[%s] not found ", {Variant("ME001")}, "[ME001] not found "},
      {"%d rows, %s", {Variant(12), Variant("ok")}, "12 rows, ok"},
      {"100%% of %s", {Variant("50% done")}, "100% of 50% done"},
      {"%5s|%-5s|%.2s", {Variant("ab"), Variant("cd"), Variant("xyz")}, "   ab|cd   |xy"},
      {"%.3d %x", {Variant(7), Variant(255)}, "007 FF"},
      {"%.2f %n %.1e", {Variant(2.5), Variant(1234567.5), Variant(1500.0)}, "2.50 1,234,567.50 1.5E+03"},
      {"%1:s %0:s %s", {Variant("a"), Variant("b")}, "b a b"},
      {"no placeholders", {Variant(1)}, "no placeholders"},
      {"%s", {Variant::Null()}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatArgs(c.format, c.args), c.expected) << c.format;

  const std::pair<const char*, std::vector<Variant>> refused[] = {
      {"%s %s", {Variant("one")}},  // a value missing
      {"%d", {Variant("text")}},    // a text for a number
      {"%q", {Variant(1)}},         // an unknown type
      {"ends in %", {}},
  };
  // Each refused format raises EConvertError.
  for (const auto& [format, args] : refused) EXPECT_THROW(FormatArgs(format, args), EConvertError) << format;
}
