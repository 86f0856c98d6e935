/*
 * Builds the run-time type records and the functions that read and write published properties by
 * name or by property record. Type records come from NewType, which keeps them in a deque for the
 * whole run. The predefined types are made once on first use, and pointer comparison tells apart
 * named types of the same kind, such as Boolean among enumerations or TDateTime among floats. A
 * property access resolves its name through Require, which raises, or Find, which answers null.
 * CheckTarget verifies the object for the record forms. Each kind-specific function then checks
 * the kind, the accessor and, for ordinals, the range before calling the functions that
 * TClassBuilder stored in the TPropInfo. Failures raise EPropertyError, which the Try forms turn
 * into false.
 */
#include "platform/core/TypInfo.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "platform/core/Classes.h"
#include "platform/core/Exceptions.h"
#include "platform/sys/SysUtils.h"

// Used to build error messages such as the one from WrongKind. The final return covers values that
// match no case.
const char* TypeKindName(TTypeKind kind) {
  switch (kind) {
    case tkUnknown: return "tkUnknown";
    case tkInteger: return "tkInteger";
    case tkChar: return "tkChar";
    case tkEnumeration: return "tkEnumeration";
    case tkFloat: return "tkFloat";
    case tkString: return "tkString";
    case tkSet: return "tkSet";
    case tkClass: return "tkClass";
    case tkMethod: return "tkMethod";
    case tkVariant: return "tkVariant";
    case tkInt64: return "tkInt64";
  }
  return "tkUnknown";
}

// ---------------------------------------------------------------------------
// Type information records

namespace {

// Guards both the type deque and the identifier maps. It is a plain std::mutex, so nothing that
// holds it may call another function here that locks it again.
std::mutex& TypesMutex() {
  static std::mutex m;
  return m;
}

// Every type made at run time lives here until the program ends.
TTypeInfo* NewType(TTypeKind kind, const char* name) {
  // Adding to the end of a std::deque keeps references to existing elements valid, so every
  // pointer handed out stays usable as more types are made.
  static std::deque<TTypeInfo> types;
  std::lock_guard<std::mutex> lock(TypesMutex());
  TTypeInfo& t = types.emplace_back();
  t.Kind = kind;
  t.Name = name;
  return &t;
}

// MinValue and MaxValue matter only to ordinal kinds; floats, strings and variants pass 0, 0.
const TTypeInfo* MakeSimple(TTypeKind kind, const char* name, int64_t lo, int64_t hi) {
  TTypeInfo* t = NewType(kind, name);
  t->MinValue = lo;
  t->MaxValue = hi;
  return t;
}

[[noreturn]] void Fail(const std::string& message) { throw EPropertyError(message); }

}  // namespace

// The names are split at commas, trimmed, and each must be an identifier. "False, True" gives the
// names False and True with range 0..1. The record is allocated before the check, so a failure
// leaves it in the deque.
const TTypeInfo* MakeEnumTypeInfo(const char* typeName, const char* names) {
  TTypeInfo* t = NewType(tkEnumeration, typeName);
  for (const std::string& part : SplitString(names, ',')) {
    std::string name = Trim(part);
    if (!IsValidIdent(name)) Fail(std::string("Invalid enumeration value name in ") + typeName);
    t->EnumNames.push_back(std::move(name));
  }
  t->MinValue = 0;
  t->MaxValue = static_cast<int64_t>(t->EnumNames.size()) - 1;
  return t;
}

// MaxValue is the mask of all element bits: 3 elements give 0b111 = 7. With 64 elements the shift
// would be undefined, so -1 (all bits) stands for the full mask, and CheckRange tests for -1
// first.
const TTypeInfo* MakeSetTypeInfo(const char* typeName, const TTypeInfo* elementType) {
  if (!elementType || elementType->Kind != tkEnumeration || elementType->EnumNames.size() > 64)
    Fail(std::string("Invalid element type of set ") + typeName);
  TTypeInfo* t = NewType(tkSet, typeName);
  t->CompType = elementType;
  size_t n = elementType->EnumNames.size();
  t->MinValue = 0;
  t->MaxValue = n >= 64 ? -1 : static_cast<int64_t>((uint64_t{1} << n) - 1);
  return t;
}

const TTypeInfo* MakeMethodTypeInfo(const char* typeName) { return NewType(tkMethod, typeName); }

const TTypeInfo* MakeIntegerTypeInfo(const char* typeName, int64_t minValue, int64_t maxValue) {
  return MakeSimple(tkInteger, typeName, minValue, maxValue);
}

// A single shared record, so GetPropValue and VariantToOrd can recognise Boolean properties by
// comparing pointers.
const TTypeInfo* BooleanTypeInfo() {
  static const TTypeInfo* t = MakeEnumTypeInfo("Boolean", "False, True");
  return t;
}

// Same kind as Double. Only this pointer makes GetPropValue and SetPropValue convert through the
// date-time form of Variant.
const TTypeInfo* DateTimeTypeInfo() {
  static const TTypeInfo* t = MakeSimple(tkFloat, "TDateTime", 0, 0);
  return t;
}

// The range 0..255 matches ToOrd, which reads a char as unsigned char.
const TTypeInfo* TTypeInfoOf<char>::Get() {
  static const TTypeInfo* t = MakeSimple(tkChar, "Char", 0, 255);
  return t;
}
const TTypeInfo* TTypeInfoOf<double>::Get() {
  static const TTypeInfo* t = MakeSimple(tkFloat, "Double", 0, 0);
  return t;
}
const TTypeInfo* TTypeInfoOf<std::string>::Get() {
  static const TTypeInfo* t = MakeSimple(tkString, "string", 0, 0);
  return t;
}
const TTypeInfo* TTypeInfoOf<Variant>::Get() {
  static const TTypeInfo* t = MakeSimple(tkVariant, "Variant", 0, 0);
  return t;
}

// All eight records are made on the first call. Any size other than 1, 2 or 4 maps to a 64-bit
// type. The ranges are int64_t, so UInt64 stops at INT64_MAX. Example: (4, false) gives Cardinal,
// 0..4294967295.
const TTypeInfo* IntegerTypeInfoFor(int bytes, bool isSigned) {
  static const TTypeInfo* shortInt = MakeSimple(tkInteger, "ShortInt", INT8_MIN, INT8_MAX);
  static const TTypeInfo* byte = MakeSimple(tkInteger, "Byte", 0, UINT8_MAX);
  static const TTypeInfo* smallInt = MakeSimple(tkInteger, "SmallInt", INT16_MIN, INT16_MAX);
  static const TTypeInfo* word = MakeSimple(tkInteger, "Word", 0, UINT16_MAX);
  static const TTypeInfo* integer = MakeSimple(tkInteger, "Integer", INT32_MIN, INT32_MAX);
  static const TTypeInfo* cardinal = MakeSimple(tkInteger, "Cardinal", 0, UINT32_MAX);
  static const TTypeInfo* int64 = MakeSimple(tkInt64, "Int64", INT64_MIN, INT64_MAX);
  static const TTypeInfo* uint64 = MakeSimple(tkInt64, "UInt64", 0, INT64_MAX);
  switch (bytes) {
    case 1: return isSigned ? shortInt : byte;
    case 2: return isSigned ? smallInt : word;
    case 4: return isSigned ? integer : cardinal;
    default: return isSigned ? int64 : uint64;
  }
}

// Answers -1, without raising, for a null or non-enumeration type and for an unknown name. The
// name is trimmed and compared without regard to case: " true " gives 1 for Boolean.
int GetEnumValue(const TTypeInfo* type, std::string_view name) {
  if (!type || type->Kind != tkEnumeration) return -1;
  std::string trimmed = Trim(name);
  for (size_t i = 0; i < type->EnumNames.size(); ++i)
    if (SameText(type->EnumNames[i], trimmed)) return static_cast<int>(i);
  return -1;
}

// Unlike GetEnumValue, this raises for a bad type or an ordinal outside 0..count-1.
std::string GetEnumName(const TTypeInfo* type, int64_t value) {
  if (!type || type->Kind != tkEnumeration) Fail("Not an enumeration type");
  if (value < 0 || value >= static_cast<int64_t>(type->EnumNames.size()))
    Fail("Value " + IntToStr(value) + " is out of range for " + type->Name);
  return type->EnumNames[static_cast<size_t>(value)];
}

// Bit i stands for element i. With elements A, B, C the value 5 gives "[A,C]" with brackets, and
// bits above the last element are ignored. An empty set gives "[]" or "".
std::string SetToString(const TTypeInfo* setType, int64_t value, bool brackets) {
  if (!setType || setType->Kind != tkSet) Fail("Not a set type");
  std::string text;
  const auto& names = setType->CompType->EnumNames;
  uint64_t bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!(bits & (uint64_t{1} << i))) continue;
    if (!text.empty()) text += ',';
    text += names[i];
  }
  return brackets ? "[" + text + "]" : text;
}

// The brackets are optional, but an opening one needs a closing one. "[A, C]" gives 5, while ""
// and "[]" give 0 before any splitting. A repeated element sets the same bit again, and an unknown
// element raises.
int64_t StringToSet(const TTypeInfo* setType, std::string_view text) {
  if (!setType || setType->Kind != tkSet) Fail("Not a set type");
  std::string body = Trim(text);
  if (!body.empty() && body.front() == '[') {
    if (body.back() != ']') Fail("Invalid set text: '" + std::string(text) + "'");
    body = body.substr(1, body.size() - 2);
  }
  uint64_t bits = 0;
  if (Trim(body).empty()) return 0;
  for (const std::string& part : SplitString(body, ',')) {
    int ord = GetEnumValue(setType->CompType, part);
    if (ord < 0)
      Fail("Invalid set element '" + Trim(part) + "' for " + setType->Name);
    bits |= uint64_t{1} << ord;
  }
  return static_cast<int64_t>(bits);
}

// ---------------------------------------------------------------------------
// Identifier maps of integer types

namespace {
// Name/value lists for integer types, such as named colours, keyed by type record and guarded by
// TypesMutex.
std::map<const TTypeInfo*, std::vector<TIdentMapEntry>>& IdentMaps() {
  static std::map<const TTypeInfo*, std::vector<TIdentMapEntry>> maps;
  return maps;
}
}  // namespace

// A second registration for the same type replaces the earlier list completely.
void RegisterIntegerConsts(const TTypeInfo* type, std::initializer_list<TIdentMapEntry> map) {
  std::lock_guard<std::mutex> lock(TypesMutex());
  IdentMaps()[type] = std::vector<TIdentMapEntry>(map);
}

bool HasIntegerConsts(const TTypeInfo* type) {
  std::lock_guard<std::mutex> lock(TypesMutex());
  return IdentMaps().count(type) != 0;
}

// The first entry whose name matches without regard to case wins. value is left unchanged when the
// answer is false.
bool IdentToInt(const TTypeInfo* type, std::string_view ident, int64_t& value) {
  std::lock_guard<std::mutex> lock(TypesMutex());
  auto it = IdentMaps().find(type);
  if (it == IdentMaps().end()) return false;
  for (const TIdentMapEntry& e : it->second)
    if (SameText(e.Name, ident)) {
      value = e.Value;
      return true;
    }
  return false;
}

// Values are compared exactly and the first matching entry wins, so with duplicate values the
// earlier name is used.
bool IntToIdent(const TTypeInfo* type, int64_t value, std::string& ident) {
  std::lock_guard<std::mutex> lock(TypesMutex());
  auto it = IdentMaps().find(type);
  if (it == IdentMaps().end()) return false;
  for (const TIdentMapEntry& e : it->second)
    if (e.Value == value) {
      ident = e.Name;
      return true;
    }
  return false;
}

// TClassBuilder fills only the getter and setter pair of the value's kind, so any one of them is
// enough.
bool TPropInfo::IsReadable() const {
  return GetOrd || GetFloat || GetStr || GetObj || GetMethod || GetVar;
}
bool TPropInfo::IsWritable() const {
  return SetOrd || SetFloat || SetStr || SetObj || SetMethod || SetVar;
}

// ---------------------------------------------------------------------------
// Finding a property

namespace {

[[noreturn]] void Unknown(std::string_view name) {
  Fail("Unknown property: '" + std::string(name) + "'");
}

// Walks the path to the object that holds its last part. Answers false (or
// raises, when asked) if a part is missing, not an object or holds none.
bool Walk(TObject*& obj, std::string_view& name, bool raise) {
  // full keeps the whole path for messages, since name is narrowed part by part. Each step uses
  // the run-time class of the current object. The last part is not looked up here: "Font.Name"
  // moves obj to the font and leaves name as "Name".
  std::string_view full = name;
  if (!obj) {
    if (raise) Fail("No object to read property '" + std::string(full) + "' from");
    return false;
  }
  size_t dot;
  while ((dot = name.find('.')) != std::string_view::npos) {
    std::string_view part = name.substr(0, dot);
    PPropInfo prop = obj->ClassType()->FindProp(part);
    if (!prop) {
      if (raise) Unknown(full);
      return false;
    }
    if (prop->Kind() != tkClass || !prop->GetObj) {
      if (raise) Fail("Property '" + prop->Name + "' in '" + std::string(full) + "' holds no object");
      return false;
    }
    TObject* next = prop->GetObj(obj);
    if (!next) {
      if (raise) Fail("Property '" + prop->Name + "' in '" + std::string(full) + "' is not assigned");
      return false;
    }
    obj = next;
    name = name.substr(dot + 1);
  }
  return true;
}

// The property a name or path reaches, with `obj` moved to the object that
// holds it; nullptr when anything is missing.
PPropInfo Find(TObject*& obj, std::string_view name) {
  // Any failed step gives nullptr without raising, and obj may already have moved to an
  // intermediate object.
  if (!Walk(obj, name, false)) return nullptr;
  return obj->ClassType()->FindProp(name);
}

// A successful Walk leaves obj non-null. A missing last part is reported with the whole path as
// given.
PPropInfo Require(TObject*& obj, std::string_view name) {
  std::string_view last = name;
  Walk(obj, last, true);
  PPropInfo prop = obj->ClassType()->FindProp(last);
  if (!prop) Unknown(name);
  return prop;
}

// The stored accessors static_cast obj to the owner's class, so a record from another class would
// read an object as the wrong type. This check rejects that case before any accessor runs.
void CheckTarget(TObject* obj, PPropInfo prop) {
  if (!prop) Fail("No property given");
  if (!obj) Fail("No object to read property '" + prop->Name + "' from");
  if (!obj->ClassType()->InheritsFrom(prop->Owner))
    Fail("Property '" + prop->Name + "' of " + prop->Owner->Name + " does not belong to a " +
         obj->ClassName());
}

[[noreturn]] void WrongKind(PPropInfo prop, const char* what) {
  Fail("Property '" + prop->Name + "' (" + TypeKindName(prop->Kind()) + ") is not " + what);
}

[[noreturn]] void ReadOnly(PPropInfo prop) { Fail("Property '" + prop->Name + "' is read-only"); }
[[noreturn]] void WriteOnly(PPropInfo prop) { Fail("Property '" + prop->Name + "' cannot be read"); }

// The kinds whose values pass through GetOrd and SetOrd as int64_t.
bool IsOrdinal(TTypeKind k) {
  return k == tkInteger || k == tkChar || k == tkEnumeration || k == tkSet || k == tkInt64;
}

// Integers, chars and enumerations must lie in Min..Max inclusive, so Byte rejects 256 and -1. A
// set may hold no bit outside its mask: mask 7 rejects 8, and -1 allows any. For Int64 kinds only
// the lower bound can fail, which rejects negatives for UInt64. Other kinds pass unchecked.
void CheckRange(PPropInfo prop, int64_t value) {
  const TTypeInfo* t = prop->PropType;
  bool ok = true;
  switch (t->Kind) {
    case tkInteger:
    case tkChar:
    case tkEnumeration:
      ok = value >= t->MinValue && value <= t->MaxValue;
      break;
    case tkSet:
      ok = t->MaxValue == -1 || (static_cast<uint64_t>(value) & ~static_cast<uint64_t>(t->MaxValue)) == 0;
      break;
    case tkInt64:
      ok = value >= t->MinValue;
      break;
    default:
      break;
  }
  if (!ok) Fail("Value " + IntToStr(value) + " is out of range for property '" + prop->Name + "'");
}

// An object property yields its object's address as an integer, with 0 meaning none. This is how
// GetOrdProp and GetPropValue report such properties.
int64_t ReadOrd(TObject* obj, PPropInfo prop) {
  if (prop->Kind() == tkClass) {
    if (!prop->GetObj) WriteOnly(prop);
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(prop->GetObj(obj)));
  }
  if (!IsOrdinal(prop->Kind())) WrongKind(prop, "an ordinal property");
  if (!prop->GetOrd) WriteOnly(prop);
  return prop->GetOrd(obj);
}

// The read-only check comes before the range check, and the range check comes before the setter.
// An out-of-range value therefore never reaches FromOrd's cast, which would turn 300 into 44 for a
// Byte.
void WriteOrd(TObject* obj, PPropInfo prop, int64_t value) {
  if (prop->Kind() == tkClass) {
    // An address cannot be checked: only "none" is taken this way.
    if (value != 0) Fail("Property '" + prop->Name + "' takes objects only through SetObjectProp");
    if (!prop->SetObj) ReadOnly(prop);
    prop->SetObj(obj, nullptr);
    return;
  }
  if (!IsOrdinal(prop->Kind())) WrongKind(prop, "an ordinal property");
  if (!prop->SetOrd) ReadOnly(prop);
  CheckRange(prop, value);
  prop->SetOrd(obj, value);
}

}  // namespace

// Resolves a path through the declared class of each object property, without needing an object.
// Properties that only a run-time subclass adds are therefore not found this way. A part that is
// not an object property gives nullptr.
PPropInfo GetPropInfo(TClass cls, std::string_view name) {
  if (!cls) return nullptr;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return cls->FindProp(name);
  // A path through a class: follow the declared classes of the parts.
  PPropInfo prop = cls->FindProp(name.substr(0, dot));
  if (!prop || prop->Kind() != tkClass) return nullptr;
  return GetPropInfo(prop->PropType->ClassType, name.substr(dot + 1));
}

// Both use run-time classes and never raise. GetPropInfo takes obj by value, while ResolvePropPath
// also hands the holding object back to the caller through obj.
PPropInfo GetPropInfo(TObject* obj, std::string_view name) { return Find(obj, name); }
PPropInfo ResolvePropPath(TObject*& obj, std::string_view path) { return Find(obj, path); }

// A null class gives a shared empty list, so callers can iterate without checking.
const std::vector<PPropInfo>& GetPropList(TClass cls) {
  static const std::vector<PPropInfo> none;
  return cls ? cls->PropList() : none;
}

const std::vector<PPropInfo>& GetPropList(TObject* obj) {
  return GetPropList(obj ? obj->ClassType() : nullptr);
}

// These also answer false when an object along the path is unassigned.
bool IsPublishedProp(TObject* obj, std::string_view name) { return GetPropInfo(obj, name) != nullptr; }
bool IsPublishedProp(TClass cls, std::string_view name) { return GetPropInfo(cls, name) != nullptr; }
bool HasProperty(TObject* obj, std::string_view name) { return GetPropInfo(obj, name) != nullptr; }

// The object form raises for any failed step of the path, and the class form only when the name is
// unknown.
TTypeKind PropType(TObject* obj, std::string_view name) { return Require(obj, name)->Kind(); }
TTypeKind PropType(TClass cls, std::string_view name) {
  PPropInfo prop = GetPropInfo(cls, name);
  if (!prop) Unknown(name);
  return prop->Kind();
}
bool PropIsType(TObject* obj, std::string_view name, TTypeKind kind) {
  return PropType(obj, name) == kind;
}

// Text ----------------------------------------------------------------------

std::string GetStrProp(TObject* obj, PPropInfo prop) {
  // A char property reads as a one-character string: 65 gives "A".
  CheckTarget(obj, prop);
  if (prop->Kind() == tkChar) return std::string(1, static_cast<char>(ReadOrd(obj, prop)));
  if (prop->Kind() != tkString) WrongKind(prop, "a text property");
  if (!prop->GetStr) WriteOnly(prop);
  return prop->GetStr(obj);
}
std::string GetStrProp(TObject* obj, std::string_view name) {
  PPropInfo prop = Require(obj, name);
  return GetStrProp(obj, prop);
}

// A char property needs exactly one character and goes through WriteOrd, so its range is checked
// too.
void SetStrProp(TObject* obj, PPropInfo prop, const std::string& value) {
  CheckTarget(obj, prop);
  if (prop->Kind() == tkChar) {
    if (value.size() != 1) Fail("Property '" + prop->Name + "' takes exactly one character");
    WriteOrd(obj, prop, static_cast<unsigned char>(value[0]));
    return;
  }
  if (prop->Kind() != tkString) WrongKind(prop, "a text property");
  if (!prop->SetStr) ReadOnly(prop);
  prop->SetStr(obj, value);
}
void SetStrProp(TObject* obj, std::string_view name, const std::string& value) {
  PPropInfo prop = Require(obj, name);
  SetStrProp(obj, prop, value);
}

// Ordinals ------------------------------------------------------------------

int64_t GetOrdProp(TObject* obj, PPropInfo prop) {
  CheckTarget(obj, prop);
  return ReadOrd(obj, prop);
}
// No CheckTarget here: Require found the record on obj's own class.
int64_t GetOrdProp(TObject* obj, std::string_view name) {
  PPropInfo prop = Require(obj, name);
  return ReadOrd(obj, prop);
}
void SetOrdProp(TObject* obj, PPropInfo prop, int64_t value) {
  CheckTarget(obj, prop);
  WriteOrd(obj, prop, value);
}
void SetOrdProp(TObject* obj, std::string_view name, int64_t value) {
  PPropInfo prop = Require(obj, name);
  WriteOrd(obj, prop, value);
}

// Floats --------------------------------------------------------------------

double GetFloatProp(TObject* obj, PPropInfo prop) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkFloat) WrongKind(prop, "a float property");
  if (!prop->GetFloat) WriteOnly(prop);
  return prop->GetFloat(obj);
}
double GetFloatProp(TObject* obj, std::string_view name) {
  PPropInfo prop = Require(obj, name);
  return GetFloatProp(obj, prop);
}
void SetFloatProp(TObject* obj, PPropInfo prop, double value) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkFloat) WrongKind(prop, "a float property");
  if (!prop->SetFloat) ReadOnly(prop);
  prop->SetFloat(obj, value);
}
void SetFloatProp(TObject* obj, std::string_view name, double value) {
  PPropInfo prop = Require(obj, name);
  SetFloatProp(obj, prop, value);
}

// Objects -------------------------------------------------------------------

TObject* GetObjectProp(TObject* obj, PPropInfo prop, TClass minClass) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkClass) WrongKind(prop, "an object property");
  if (!prop->GetObj) WriteOnly(prop);
  TObject* value = prop->GetObj(obj);
  // An object that does not derive from minClass gives nullptr rather than an error.
  if (value && minClass && !value->InheritsFrom(minClass)) return nullptr;
  return value;
}
TObject* GetObjectProp(TObject* obj, std::string_view name, TClass minClass) {
  PPropInfo prop = Require(obj, name);
  return GetObjectProp(obj, prop, minClass);
}
void SetObjectProp(TObject* obj, PPropInfo prop, TObject* value) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkClass) WrongKind(prop, "an object property");
  if (!prop->SetObj) ReadOnly(prop);
  // The value is checked against the declared class, which lets the stored setter static_cast it
  // to that class.
  TClass cls = prop->PropType->ClassType;
  if (value && !value->InheritsFrom(cls))
    Fail("A " + value->ClassName() + " cannot be assigned to property '" + prop->Name +
         "' of type " + cls->Name);
  prop->SetObj(obj, value);
}
void SetObjectProp(TObject* obj, std::string_view name, TObject* value) {
  PPropInfo prop = Require(obj, name);
  SetObjectProp(obj, prop, value);
}
TClass GetObjectPropClass(TObject* obj, std::string_view name) {
  PPropInfo prop = Require(obj, name);
  // This is the declared class, not the class of the object the property currently holds;
  // non-object properties give nullptr.
  return prop->Kind() == tkClass ? prop->PropType->ClassType : nullptr;
}

// Enumerations and sets -----------------------------------------------------

std::string GetEnumProp(TObject* obj, PPropInfo prop) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkEnumeration) WrongKind(prop, "an enumeration property");
  // An ordinal beyond the enumeration's names raises through GetEnumName.
  return GetEnumName(prop->PropType, ReadOrd(obj, prop));
}
std::string GetEnumProp(TObject* obj, std::string_view name) {
  PPropInfo prop = Require(obj, name);
  return GetEnumProp(obj, prop);
}
void SetEnumProp(TObject* obj, PPropInfo prop, std::string_view value) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkEnumeration) WrongKind(prop, "an enumeration property");
  // Only names are accepted here; SetPropValue also takes a number as text.
  int ord = GetEnumValue(prop->PropType, value);
  if (ord < 0)
    Fail("Invalid value '" + std::string(value) + "' for property '" + prop->Name + "' of type " +
         prop->PropType->Name);
  WriteOrd(obj, prop, ord);
}
void SetEnumProp(TObject* obj, std::string_view name, std::string_view value) {
  PPropInfo prop = Require(obj, name);
  SetEnumProp(obj, prop, value);
}

std::string GetSetProp(TObject* obj, PPropInfo prop, bool brackets) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkSet) WrongKind(prop, "a set property");
  return SetToString(prop->PropType, ReadOrd(obj, prop), brackets);
}
std::string GetSetProp(TObject* obj, std::string_view name, bool brackets) {
  PPropInfo prop = Require(obj, name);
  return GetSetProp(obj, prop, brackets);
}
void SetSetProp(TObject* obj, PPropInfo prop, std::string_view value) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkSet) WrongKind(prop, "a set property");
  // The text is parsed first, then WriteOrd applies the set's mask check.
  WriteOrd(obj, prop, StringToSet(prop->PropType, value));
}
void SetSetProp(TObject* obj, std::string_view name, std::string_view value) {
  PPropInfo prop = Require(obj, name);
  SetSetProp(obj, prop, value);
}

// Events --------------------------------------------------------------------

TMethod GetMethodProp(TObject* obj, PPropInfo prop) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkMethod) WrongKind(prop, "an event");
  if (!prop->GetMethod) WriteOnly(prop);
  return prop->GetMethod(obj);
}
TMethod GetMethodProp(TObject* obj, std::string_view name) {
  PPropInfo prop = Require(obj, name);
  return GetMethodProp(obj, prop);
}
void SetMethodProp(TObject* obj, PPropInfo prop, const TMethod& value) {
  CheckTarget(obj, prop);
  if (prop->Kind() != tkMethod) WrongKind(prop, "an event");
  if (!prop->SetMethod) ReadOnly(prop);
  // An unassigned handler clears the event whatever its type. An assigned one must carry the very
  // same type record, compared by pointer.
  if (value.Assigned() && value.EventType() != prop->PropType)
    Fail("A handler of type " + value.EventType()->Name + " cannot be assigned to event '" +
         prop->Name + "' of type " + prop->PropType->Name);
  prop->SetMethod(obj, value);
}
void SetMethodProp(TObject* obj, std::string_view name, const TMethod& value) {
  PPropInfo prop = Require(obj, name);
  SetMethodProp(obj, prop, value);
}

// Variants ------------------------------------------------------------------

Variant GetPropValue(TObject* obj, PPropInfo prop, bool preferStrings) {
  // Integers that fit in int give an int variant, and larger ones an int64 variant: Cardinal
  // 3000000000 gives int64. Boolean gives a bool variant. With preferStrings, enumerations give
  // their name and sets their element list. Object properties give the address. Fail never
  // returns, so the event case does not fall through.
  CheckTarget(obj, prop);
  const TTypeInfo* type = prop->PropType;
  switch (type->Kind) {
    case tkInteger: {
      int64_t v = ReadOrd(obj, prop);
      if (v >= INT_MIN && v <= INT_MAX) return Variant(static_cast<int>(v));
      return Variant(v);
    }
    case tkInt64:
      return Variant(ReadOrd(obj, prop));
    case tkChar:
      return Variant(std::string(1, static_cast<char>(ReadOrd(obj, prop))));
    case tkEnumeration: {
      int64_t v = ReadOrd(obj, prop);
      if (type == BooleanTypeInfo()) return Variant(v != 0);
      if (preferStrings) return Variant(GetEnumName(type, v));
      return Variant(static_cast<int>(v));
    }
    case tkSet: {
      int64_t v = ReadOrd(obj, prop);
      if (preferStrings) return Variant(SetToString(type, v));
      return Variant(v);
    }
    case tkFloat: {
      double v = GetFloatProp(obj, prop);
      if (type == DateTimeTypeInfo()) return Variant::FromDateTime(v);
      return Variant(v);
    }
    case tkString:
      return Variant(GetStrProp(obj, prop));
    case tkVariant:
      if (!prop->GetVar) WriteOnly(prop);
      return prop->GetVar(obj);
    case tkClass:
      return Variant(ReadOrd(obj, prop));
    case tkMethod:
      Fail("Property '" + prop->Name + "' is an event, not a value");
    case tkUnknown:
      break;
  }
  WrongKind(prop, "a value property");
}
Variant GetPropValue(TObject* obj, std::string_view name, bool preferStrings) {
  PPropInfo prop = Require(obj, name);
  return GetPropValue(obj, prop, preferStrings);
}

namespace {

// The ordinal a variant stands for in an ordinal property.
int64_t VariantToOrd(PPropInfo prop, const Variant& value) {
  // A char takes one-character text or a number. Boolean goes through AsBoolean. Other enumeration
  // text is tried as a name, then as an integer ("1" gives 1). Set text is parsed by StringToSet.
  // The range is checked later in WriteOrd.
  const TTypeInfo* type = prop->PropType;
  switch (type->Kind) {
    case tkChar:
      if (value.IsText()) {
        std::string s = value.AsString();
        if (s.size() != 1) Fail("Property '" + prop->Name + "' takes exactly one character");
        return static_cast<unsigned char>(s[0]);
      }
      return value.AsInt64();
    case tkEnumeration:
      if (type == BooleanTypeInfo()) return value.AsBoolean() ? 1 : 0;
      if (value.IsText()) {
        std::string text = value.AsString();
        int ord = GetEnumValue(type, text);
        if (ord >= 0) return ord;
        int64_t n;
        if (TryStrToInt64(text, n)) return n;
        Fail("Invalid value '" + text + "' for property '" + prop->Name + "' of type " + type->Name);
      }
      return value.AsInt64();
    case tkSet:
      if (value.IsText()) return StringToSet(type, value.AsString());
      return value.AsInt64();
    default:
      return value.AsInt64();
  }
}

}  // namespace

// Read-only is checked before conversion, so a read-only property reports that even for an invalid
// value. Conversion errors from Variant are raised again as EPropertyError naming the property.
// The final WrongKind is reached only for tkUnknown.
void SetPropValue(TObject* obj, PPropInfo prop, const Variant& value) {
  CheckTarget(obj, prop);
  const TTypeInfo* type = prop->PropType;
  try {
    switch (type->Kind) {
      case tkInteger:
      case tkInt64:
      case tkChar:
      case tkEnumeration:
      case tkSet: {
        if (!prop->SetOrd) ReadOnly(prop);
        int64_t ord = VariantToOrd(prop, value);
        WriteOrd(obj, prop, ord);
        return;
      }
      case tkFloat: {
        if (!prop->SetFloat) ReadOnly(prop);
        double v = type == DateTimeTypeInfo() ? value.AsDateTime() : value.AsDouble();
        prop->SetFloat(obj, v);
        return;
      }
      case tkString:
        if (!prop->SetStr) ReadOnly(prop);
        prop->SetStr(obj, VarToStr(value));
        return;
      case tkVariant:
        if (!prop->SetVar) ReadOnly(prop);
        prop->SetVar(obj, value);
        return;
      case tkClass:
        if (!prop->SetObj) ReadOnly(prop);
        // An object property can only be cleared here: by an empty, null or zero value.
        if (value.IsEmpty() || value.IsNull() || (value.IsNumeric() && value.AsInt64() == 0)) {
          prop->SetObj(obj, nullptr);
          return;
        }
        Fail("Property '" + prop->Name + "' takes objects only through SetObjectProp");
      case tkMethod:
        Fail("Property '" + prop->Name + "' is an event, not a value");
      case tkUnknown:
        break;
    }
  } catch (const EVariantError& e) {
    Fail("Invalid value for property '" + prop->Name + "': " + e.Message());
  }
  WrongKind(prop, "a value property");
}
void SetPropValue(TObject* obj, std::string_view name, const Variant& value) {
  PPropInfo prop = Require(obj, name);
  SetPropValue(obj, prop, value);
}

// Non-raising forms ---------------------------------------------------------

TMethod TryGetMethodProp(TObject* obj, std::string_view name) {
  // Lookup failures give an empty TMethod. The call to GetMethod is not wrapped, so an exception
  // from it still reaches the caller.
  PPropInfo prop = Find(obj, name);
  if (!prop || prop->Kind() != tkMethod || !prop->GetMethod) return TMethod();
  return prop->GetMethod(obj);
}

// Any std::exception, a handler of the wrong type among them, becomes false.
bool TrySetMethodProp(TObject* obj, std::string_view name, const TMethod& value) {
  try {
    PPropInfo prop = Find(obj, name);
    if (!prop) return false;
    SetMethodProp(obj, prop, value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// value is assigned only on success, so on false it keeps what the caller put in it.
bool TryGetPropValue(TObject* obj, std::string_view name, Variant& value) {
  try {
    PPropInfo prop = Find(obj, name);
    if (!prop) return false;
    value = GetPropValue(obj, prop);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Failures in the path, conversion, range or read-only checks, and exceptions from the setter
// itself, all become false.
bool TrySetPropValue(TObject* obj, std::string_view name, const Variant& value) {
  try {
    PPropInfo prop = Find(obj, name);
    if (!prop) return false;
    SetPropValue(obj, prop, value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
