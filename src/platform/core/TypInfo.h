#pragma once
// Run-time type information of published properties and events.
//
// Every class derived from TObject carries a TClassInfo (see Classes.h): its
// name, its parent and the properties and events it publishes. A published
// property has a name, a type (TTypeInfo: kind, type name, enumeration value
// names, set element type, class) and accessors; the functions below read and
// write it by name without regard to case. A name may be a dotted path,
// "Font.Name": every part but the last names a class-kind property whose
// object carries the rest.
//
// Events are published like properties of kind tkMethod. Their values travel
// as TMethod, a copyable handle on a handler of one event type, so that a
// handler read from one event can be written back to it (or to another event
// of the same type) later.
//
// Declaring the published members of a class happens in its .cpp file with
// the builder of Published.h; this header stays light for its many users.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/variant/Variant.h"

class TObject;
class TComponent;
struct TClassInfo;
using TClass = const TClassInfo*;

enum TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,  // Boolean is the enumeration (False, True)
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkVariant,
  tkInt64,
};

// "tkInteger", "tkEnumeration", ...
const char* TypeKindName(TTypeKind kind);

// The type of a published property.
struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string Name;           // "Integer", "Boolean", "TFontStyles", "TFont", "TNotifyEvent"
  int64_t MinValue = 0;       // ordinal types: the range of values
  int64_t MaxValue = 0;
  std::vector<std::string> EnumNames;  // tkEnumeration: value names by ordinal
  const TTypeInfo* CompType = nullptr; // tkSet: the enumeration of its elements
  TClass ClassType = nullptr;          // tkClass: the class of the property
};

// Type information of enumerations and sets, built once and kept for the life
// of the program. `names` is a comma-separated list ("psTop, psLeft").
const TTypeInfo* MakeEnumTypeInfo(const char* typeName, const char* names);
const TTypeInfo* MakeSetTypeInfo(const char* typeName, const TTypeInfo* elementType);
const TTypeInfo* MakeMethodTypeInfo(const char* typeName);
// A named integer type such as TColor (a plain int to C++): publish a
// property with it to let readers see the type name.
const TTypeInfo* MakeIntegerTypeInfo(const char* typeName, int64_t minValue, int64_t maxValue);

// Built-in types.
const TTypeInfo* BooleanTypeInfo();
const TTypeInfo* DateTimeTypeInfo();  // tkFloat named "TDateTime": read as a date variant

// Ordinal of an enumeration value name (case-insensitive, blanks around it
// ignored); -1 when the type has no such value.
int GetEnumValue(const TTypeInfo* type, std::string_view name);
// Name of an ordinal; EPropertyError when out of range.
std::string GetEnumName(const TTypeInfo* type, int64_t value);
// "[a,b]" of a set value (bit i = element of ordinal i); without brackets on request.
std::string SetToString(const TTypeInfo* setType, int64_t value, bool brackets = true);
// Reads "[a, b]" or "a,b" (blanks ignored); EPropertyError for an unknown element.
int64_t StringToSet(const TTypeInfo* setType, std::string_view text);

// Identifier maps of integer types (colour, cursor and character-set names):
// registered once per type, consulted by readers that accept a name.
struct TIdentMapEntry {
  int64_t Value;
  const char* Name;
};
void RegisterIntegerConsts(const TTypeInfo* type, std::initializer_list<TIdentMapEntry> map);
bool HasIntegerConsts(const TTypeInfo* type);
bool IdentToInt(const TTypeInfo* type, std::string_view ident, int64_t& value);  // case-insensitive
bool IntToIdent(const TTypeInfo* type, int64_t value, std::string& ident);

// A set of enumeration values, bit i standing for the value of ordinal i
// (up to 64 values).
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= Bit(v);
  }
  static constexpr TSet FromBits(uint64_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint64_t Bits() const { return bits_; }
  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TSet& Include(E v) { bits_ |= Bit(v); return *this; }
  constexpr TSet& Exclude(E v) { bits_ &= ~Bit(v); return *this; }
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint64_t Bit(E v) { return uint64_t{1} << static_cast<unsigned>(v); }
  uint64_t bits_ = 0;
};

// The type information of a C++ type used for a published property. Built-in
// specialisations cover bool, char, the integer types, double, std::string,
// Variant and pointers to classes derived from TObject; the macros below add
// enumerations, sets and event types.
template <class T, class Enable = void>
struct TTypeInfoOf;

template <>
struct TTypeInfoOf<bool> {
  static const TTypeInfo* Get() { return BooleanTypeInfo(); }
};
template <>
struct TTypeInfoOf<char> {
  static const TTypeInfo* Get();
};
template <>
struct TTypeInfoOf<double> {
  static const TTypeInfo* Get();
};
template <>
struct TTypeInfoOf<std::string> {
  static const TTypeInfo* Get();
};
template <>
struct TTypeInfoOf<Variant> {
  static const TTypeInfo* Get();
};
const TTypeInfo* IntegerTypeInfoFor(int bytes, bool isSigned);
template <class T>
struct TTypeInfoOf<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                       !std::is_same_v<T, char>>> {
  static const TTypeInfo* Get() { return IntegerTypeInfoFor(sizeof(T), std::is_signed_v<T>); }
};
template <class T>
struct TTypeInfoOf<T*, std::enable_if_t<std::is_class_v<T>>> {
  static const TTypeInfo* Get();  // defined in Classes.h: the class's own type
};

// The macros below specialise a template: use them at global scope, not
// inside a class or a namespace.
//
// An enumeration declared together with its type information:
//   PMV21_ENUM(TPos, psTop, psLeft, psRight, psBottom);
// The values are numbered from 0 in order, as the class library numbers them.
#define PMV21_ENUM(Type, ...)                                                \
  enum Type { __VA_ARGS__ };                                                 \
  PMV21_ENUM_TYPEINFO(Type, __VA_ARGS__)

// Type information for an enumeration declared elsewhere (values from 0, in order).
#define PMV21_ENUM_TYPEINFO(Type, ...)                                       \
  template <>                                                                \
  struct TTypeInfoOf<Type> {                                                 \
    static const TTypeInfo* Get() {                                          \
      static const TTypeInfo* info = MakeEnumTypeInfo(#Type, #__VA_ARGS__);  \
      return info;                                                           \
    }                                                                        \
  }

// A set type over an enumeration: PMV21_SET(TFontStyles, TFontStyle);
#define PMV21_SET(Type, Element)                                             \
  using Type = TSet<Element>;                                                \
  template <>                                                                \
  struct TTypeInfoOf<Type> {                                                 \
    static const TTypeInfo* Get() {                                          \
      static const TTypeInfo* info =                                         \
          MakeSetTypeInfo(#Type, TTypeInfoOf<Element>::Get());               \
      return info;                                                           \
    }                                                                        \
  }

// An event type: PMV21_EVENT(TNotifyEvent, void(TObject* Sender));
// The event is a std::function of that signature; two event names with the
// same signature share one C++ type and so one type information.
#define PMV21_EVENT(Type, ...)                                               \
  using Type = std::function<__VA_ARGS__>;                                   \
  template <>                                                                \
  struct TTypeInfoOf<Type> {                                                 \
    static const TTypeInfo* Get() {                                          \
      static const TTypeInfo* info = MakeMethodTypeInfo(#Type);              \
      return info;                                                           \
    }                                                                        \
  }

// The value of an event: a handler of one event type, or nothing. Copies
// share the handler. Two values are equal when both are empty or both hold
// the very same handler (a value and its copies).
class TMethod {
 public:
  TMethod() = default;
  TMethod(std::nullptr_t) {}

  // Wraps a handler; an empty std::function gives an empty value.
  template <class F>
  static TMethod From(const F& handler) {
    TMethod m;
    if (handler) {
      m.handler_ = std::make_shared<const F>(handler);
      m.type_ = TTypeInfoOf<F>::Get();
    }
    return m;
  }
  // The handler when it is of event type F (empty otherwise).
  template <class F>
  F As() const {
    if (type_ != TTypeInfoOf<F>::Get() || !handler_) return F();
    return *static_cast<const F*>(handler_.get());
  }

  bool Assigned() const { return handler_ != nullptr; }
  explicit operator bool() const { return Assigned(); }
  const TTypeInfo* EventType() const { return type_; }  // nullptr when empty

  bool operator==(const TMethod& other) const { return handler_ == other.handler_; }
  bool operator==(std::nullptr_t) const { return !handler_; }

 private:
  std::shared_ptr<const void> handler_;
  const TTypeInfo* type_ = nullptr;
};

PMV21_EVENT(TNotifyEvent, void(TObject* Sender));

// A published property of a class. The accessors of its kind are set: ordinal
// kinds (integer, char, enumeration, set, Int64) use GetOrd/SetOrd, tkFloat
// GetFloat/SetFloat, and so on. A missing setter means read-only.
struct TPropInfo {
  std::string Name;
  const TTypeInfo* PropType = nullptr;
  TClass Owner = nullptr;  // the class that publishes it

  std::function<int64_t(TObject*)> GetOrd;
  std::function<void(TObject*, int64_t)> SetOrd;
  std::function<double(TObject*)> GetFloat;
  std::function<void(TObject*, double)> SetFloat;
  std::function<std::string(TObject*)> GetStr;
  std::function<void(TObject*, const std::string&)> SetStr;
  std::function<TObject*(TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;
  std::function<TMethod(TObject*)> GetMethod;
  std::function<void(TObject*, const TMethod&)> SetMethod;
  std::function<Variant(TObject*)> GetVar;
  std::function<void(TObject*, const Variant&)> SetVar;

  TTypeKind Kind() const { return PropType ? PropType->Kind : tkUnknown; }
  bool IsReadable() const;
  bool IsWritable() const;
};
using PPropInfo = const TPropInfo*;

// ---------------------------------------------------------------------------
// Access by name. `name` may be a path "Font.Name". Unless stated otherwise a
// missing property raises EPropertyError "Unknown property: 'X'", a property
// of another kind raises EPropertyError, and writing a read-only property
// raises EPropertyError.

// nullptr when the class or the object has no such property (also for a path
// whose intermediate object is missing). For a path the answer belongs to the
// class of the last object: use it with that object (ResolvePropPath).
PPropInfo GetPropInfo(TClass cls, std::string_view name);
PPropInfo GetPropInfo(TObject* obj, std::string_view name);
// Follows a path: `obj` becomes the object that holds the last part, whose
// property is answered; nullptr (obj unspecified) when anything is missing.
PPropInfo ResolvePropPath(TObject*& obj, std::string_view path);
// All published properties, inherited first, in declaration order.
const std::vector<PPropInfo>& GetPropList(TClass cls);
const std::vector<PPropInfo>& GetPropList(TObject* obj);

bool IsPublishedProp(TObject* obj, std::string_view name);
bool IsPublishedProp(TClass cls, std::string_view name);
bool HasProperty(TObject* obj, std::string_view name);  // same; false for a null object
TTypeKind PropType(TObject* obj, std::string_view name);
TTypeKind PropType(TClass cls, std::string_view name);
bool PropIsType(TObject* obj, std::string_view name, TTypeKind kind);

// Text properties (tkString; tkChar reads as its one character).
std::string GetStrProp(TObject* obj, std::string_view name);
std::string GetStrProp(TObject* obj, PPropInfo prop);
void SetStrProp(TObject* obj, std::string_view name, const std::string& value);
void SetStrProp(TObject* obj, PPropInfo prop, const std::string& value);

// Ordinal properties: integer, char, enumeration, set (its bits), Int64, and
// class properties (the object's address; only 0 can be written).
// Writing checks the value against the type's range.
int64_t GetOrdProp(TObject* obj, std::string_view name);
int64_t GetOrdProp(TObject* obj, PPropInfo prop);
void SetOrdProp(TObject* obj, std::string_view name, int64_t value);
void SetOrdProp(TObject* obj, PPropInfo prop, int64_t value);

double GetFloatProp(TObject* obj, std::string_view name);
double GetFloatProp(TObject* obj, PPropInfo prop);
void SetFloatProp(TObject* obj, std::string_view name, double value);
void SetFloatProp(TObject* obj, PPropInfo prop, double value);

// Class properties. GetObjectProp answers nullptr when minClass is given and
// the object is not of it. SetObjectProp refuses an object that is not of the
// property's class.
TObject* GetObjectProp(TObject* obj, std::string_view name, TClass minClass = nullptr);
TObject* GetObjectProp(TObject* obj, PPropInfo prop, TClass minClass = nullptr);
void SetObjectProp(TObject* obj, std::string_view name, TObject* value);
void SetObjectProp(TObject* obj, PPropInfo prop, TObject* value);
// The class of a class property; nullptr for other kinds.
TClass GetObjectPropClass(TObject* obj, std::string_view name);

// Enumerations by value name (Boolean: "False"/"True").
std::string GetEnumProp(TObject* obj, std::string_view name);
std::string GetEnumProp(TObject* obj, PPropInfo prop);
void SetEnumProp(TObject* obj, std::string_view name, std::string_view value);
void SetEnumProp(TObject* obj, PPropInfo prop, std::string_view value);

// Sets as "[a,b]" text.
std::string GetSetProp(TObject* obj, std::string_view name, bool brackets = true);
std::string GetSetProp(TObject* obj, PPropInfo prop, bool brackets = true);
void SetSetProp(TObject* obj, std::string_view name, std::string_view value);
void SetSetProp(TObject* obj, PPropInfo prop, std::string_view value);

// Events. Writing a handler of another event type raises EPropertyError.
TMethod GetMethodProp(TObject* obj, std::string_view name);
TMethod GetMethodProp(TObject* obj, PPropInfo prop);
void SetMethodProp(TObject* obj, std::string_view name, const TMethod& value);
void SetMethodProp(TObject* obj, PPropInfo prop, const TMethod& value);

// Any value property as a variant. Integers read as integers, Boolean as a
// Boolean, other enumerations as their value name (or ordinal when
// preferStrings is false), sets as "[a,b]" (or their bits), TDateTime as a
// date, class properties as the object's address. Writing converts: texts to
// numbers, value names or "[a,b]" to enumerations and sets; a class property
// takes only Empty, Null or 0 (none). Events are not values: EPropertyError.
Variant GetPropValue(TObject* obj, std::string_view name, bool preferStrings = true);
Variant GetPropValue(TObject* obj, PPropInfo prop, bool preferStrings = true);
void SetPropValue(TObject* obj, std::string_view name, const Variant& value);
void SetPropValue(TObject* obj, PPropInfo prop, const Variant& value);

// Non-raising forms: a null object, a missing property, a property of
// another kind or a failing conversion give an empty answer or false.
TMethod TryGetMethodProp(TObject* obj, std::string_view name);
bool TrySetMethodProp(TObject* obj, std::string_view name, const TMethod& value);
bool TryGetPropValue(TObject* obj, std::string_view name, Variant& value);
bool TrySetPropValue(TObject* obj, std::string_view name, const Variant& value);
