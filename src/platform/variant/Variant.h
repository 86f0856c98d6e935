#pragma once
// Variant: the class library's variant value.
//
// A variant is unassigned (Empty), Null, a Boolean, a 16/32/64-bit integer, a
// double, a currency (fixed point, four decimals), a date-time serial, a
// UTF-8 text, an automation object, or an array of variants (1-D or 2-D, any
// bounds; an element may itself be an array).
//
// Values copy like values: assigning an array copies it (copy-on-write inside).
// Conversions follow the class library's rules: Empty reads as 0, "" and
// False; Null cannot be converted (EVariantError) except by VarToStr and the
// Is... tests; texts read as numbers in the invariant form; Boolean texts are
// "True"/"False" (any case) and numbers (non-zero is True); a Boolean written
// as text is "True" or "False", as a number -1 or 0. A conversion that is
// impossible raises EVariantError naming both types.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/DateUtils.h"

enum class VarType : uint8_t {
  Empty,
  Null,
  SmallInt,
  Integer,
  Int64,
  Double,
  Currency,
  Date,
  Boolean,
  String,
  Dispatch,
  Array,
};

// Name of a type as error messages and tests print it: "Empty", "Null", "SmallInt", ...
const char* VarTypeName(VarType type);

// Fixed point with four decimal digits, stored scaled by 10000.
struct Currency {
  int64_t scaled = 0;
  static Currency FromDouble(double value);  // rounds half away from zero
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  bool operator==(const Currency&) const = default;
};

class IAutomationObject;
using AutomationPtr = std::shared_ptr<IAutomationObject>;

class Variant {
 public:
  Variant();  // unassigned
  Variant(bool value);
  Variant(int16_t value);
  Variant(int value);
  Variant(int64_t value);
  Variant(double value);
  Variant(Currency value);
  Variant(const char* text);
  Variant(std::string text);
  Variant(std::string_view text);
  Variant(AutomationPtr object);
  static Variant Null();
  static Variant FromDateTime(TDateTime value);

  // Arrays. Elements start unassigned.
  static Variant CreateArray(int low, int high);
  static Variant CreateArray(int low1, int high1, int low2, int high2);
  // A 1-D array with low bound 0 of the given elements.
  static Variant ArrayOf(std::initializer_list<Variant> elements);
  static Variant ArrayOf(const std::vector<Variant>& elements);
  static Variant ArrayOf(std::vector<Variant>&& elements);

  Variant(const Variant&);
  Variant(Variant&&) noexcept;
  Variant& operator=(const Variant&);
  Variant& operator=(Variant&&) noexcept;
  ~Variant();

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsArray() const { return type_ == VarType::Array; }
  bool IsObject() const { return type_ == VarType::Dispatch; }
  bool IsNumeric() const;  // integer, double, currency types
  bool IsText() const { return type_ == VarType::String; }

  // Array shape; EVariantError when not an array or the dimension is wrong.
  int DimCount() const;  // 0 for a non-array
  int LowBound(int dim = 1) const;
  int HighBound(int dim = 1) const;
  // Elements; EVariantError for a non-array, the wrong number of indexes or
  // an index out of bounds.
  const Variant& At(int i) const;
  Variant& At(int i);
  const Variant& At(int i, int j) const;
  Variant& At(int i, int j);
  // Writes an element without handing out a reference to it: unlike a write
  // through the non-const At, the array stays shared (cheap) when copied.
  // Same errors as At.
  void SetAt(int i, Variant value);
  void SetAt(int i, int j, Variant value);
  // Changes the high bound of a 1-D array, keeping the elements.
  void Redim(int newHigh);

  // Conversions (see above).
  bool AsBoolean() const;
  int16_t AsSmallInt() const;
  int AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  AutomationPtr AsObject() const;  // EVariantError unless an object (or Empty -> nullptr)
  // The text a String holds, without a copy (valid while the variant is
  // unchanged); EVariantError for any other type.
  std::string_view TextView() const;

  // Equality of values as the class library compares variants: numbers by
  // value across types, texts exactly, Empty equals Empty, Null equals Null.
  // Arrays compare element by element.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

 private:
  struct ArrayData;
  void Release();
  void Detach();  // makes the array data unshared before a write

  VarType type_ = VarType::Empty;
  union {
    bool b_;
    int64_t i_;
    double d_;
  };
  std::string s_;
  AutomationPtr obj_;
  std::shared_ptr<ArrayData> arr_;
};

// The text of a value; "" for Empty and Null.
std::string VarToStr(const Variant& value);
bool VarIsEmpty(const Variant& value);
bool VarIsNull(const Variant& value);
bool VarIsArray(const Variant& value);
// A list passed as a variant: element i counted from the first (whatever the
// low bound) of a 1-D array; any other value but Empty reads as a list of
// that one value. Empty when there is no such element (i out of range, a 2-D
// array, Empty).
Variant VarElement(const Variant& list, int i);
// How many elements VarElement reads: 0 for Empty and a 2-D array, 1 for a
// single value.
int VarElementCount(const Variant& list);
// Orders two values: -1, 0 or 1. Numbers (Boolean and date included) by
// value, texts by their bytes, a text against a number as a number, Empty as 0
// or "". EVariantError for Null, objects, arrays and texts that are not numbers
// compared with numbers.
int VarCompare(const Variant& a, const Variant& b);

// The class library's Format with a list of values: "%" [index ":"] ["-"]
// [width] ["." precision] type, types d, u, x, e, f, g, n and s, and "%%".
// Extra values are ignored. EConvertError names the format when a
// placeholder is malformed, has no value or does not fit its value.
std::string FormatArgs(std::string_view format, const std::vector<Variant>& args);
