/*
 * Implements a tagged value (Variant) that holds nothing, Null, an integer of three widths, a
 * double, a scaled currency, a date serial, a boolean, a text, an automation object or a one- or
 * two-dimensional array, and converts, compares and formats such values. type_ picks which scalar
 * member (i_, d_ or b_) carries the value, while text, object and array sit in their own members;
 * copy and move switch on type_ to move the right scalar. Arrays share one ArrayData between
 * copies until a write, and a non-const element reference marks the storage so that later copies
 * take their own elements. Conversions run through the helpers in the anonymous namespaces and
 * raise EVariantError on failure, which FormatArgs turns into EConvertError.
 */
#include "platform/variant/Variant.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/core/Exceptions.h"
#include "platform/sys/SysUtils.h"

// Array storage, shared between copies until one of them writes. A reference
// to an element handed out by a non-const accessor "leaks" the storage: from
// then on a copy takes its own elements at once, so a write through that
// reference can never show in the copy.
struct Variant::ArrayData {
  // dims is 1 or 2; low and count are indexed by dimension minus one, and count[1] is only read
  // for two dimensions, where items are stored row by row at row * count[1] + col.
  int dims = 1;
  int low[2] = {0, 0};
  int count[2] = {0, 0};
  std::vector<Variant> items;
  // Set by the non-const At overloads; the copy constructor deep-copies storage that has this set,
  // and Detach clears it on the fresh copy it makes.
  bool leaked = false;
};

namespace {

// A currency is an int64 counting ten-thousandths, so 12.3456 is stored as 123456 and the range is
// about plus or minus 922337203685477.5807.
constexpr int64_t kCurrencyScale = 10000;

// Both messages name the source and target through VarTypeName, so the same text comes from every
// conversion path.
[[noreturn]] void ThrowCast(VarType from, VarType to) {
  throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                             VarTypeName(from), VarTypeName(to)));
}

[[noreturn]] void ThrowOverflow(VarType from, VarType to) {
  throw EVariantError(Format("Overflow while converting variant of type (%s) into type (%s)",
                             VarTypeName(from), VarTypeName(to)));
}

// Rounds half to even, as the class library rounds a float to an integer.
double RoundHalfEven(double value) {
  // Example: 2.5 has floor 2 and diff 0.5, and 2 is even, so 2; 3.5 gives 4; -2.5 has floor -3,
  // which is odd, so -2.
  const double lower = std::floor(value);
  const double diff = value - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// A rounded double as int64; false when out of range (or NaN).
bool DoubleToInt64(double value, int64_t& result) {
  const double r = RoundHalfEven(value);
  // Written as a negated range test so that NaN, for which both comparisons are false, is rejected
  // too; 2^63 itself is excluded because it does not fit in int64.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  result = static_cast<int64_t>(r);
  return true;
}

// Scaled currency to integer, half to even.
int64_t CurrencyToInt64(int64_t scaled) {
  // C++ division truncates toward zero and the remainder takes the sign of scaled. Example: 25000
  // (2.5) gives q 2 and r 5000, a tie with q even, so 2; 35000 gives 4; -35000 gives q -3 and r
  // -5000, q odd, so -4.
  int64_t q = scaled / kCurrencyScale;
  const int64_t r = scaled % kCurrencyScale;  // same sign as scaled
  const int64_t absR = r < 0 ? -r : r;
  if (absR > kCurrencyScale / 2 || (absR == kCurrencyScale / 2 && q % 2 != 0))
    q += scaled < 0 ? -1 : 1;
  return q;
}

// Reads a plain decimal text ([sign] digits [. digits]) into a scaled currency,
// rounding half away from zero on the fifth decimal. False when the text is
// not of that form or out of range.
bool DecimalTextToCurrency(std::string_view text, int64_t& scaled) {
  // No exponent, spaces or group separators are accepted, and the magnitude is built as a
  // non-negative int64 before the sign is applied.
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int64_t whole = 0;
  bool anyDigit = false;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (__builtin_mul_overflow(whole, 10, &whole) ||
        __builtin_add_overflow(whole, text[pos] - '0', &whole))
      return false;
    anyDigit = true;
    ++pos;
  }
  int64_t fraction = 0;
  int fractionDigits = 0;
  bool roundUp = false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Only four decimals are kept and the fifth decides rounding; any further digits are read
      // and ignored, so "0.000049" stays 0 while "0.00005" becomes 1 scaled unit.
      if (fractionDigits < 4) {
        fraction = fraction * 10 + (text[pos] - '0');
        ++fractionDigits;
      } else if (fractionDigits == 4) {
        roundUp = text[pos] >= '5';
        ++fractionDigits;
      }
      anyDigit = true;
      ++pos;
    }
  }
  // Rejects "", "+" and "." (no digit at all) and any text with a character left over; ".5" and
  // "5." both pass because a digit on either side counts.
  if (!anyDigit || pos != text.size()) return false;
  // Pads the kept decimals to four places: "1.5" has fraction 5 from one digit and becomes 5000.
  for (int i = std::min(fractionDigits, 4); i < 4; ++i) fraction *= 10;
  int64_t magnitude = 0;
  // Example: "2.00005" gives whole 2, fraction 0 and roundUp, so 20000 + 0 + 1 = 20001; "0.99995"
  // gives 9999 + 1 = 10000, carrying into the whole part.
  if (__builtin_mul_overflow(whole, kCurrencyScale, &magnitude) ||
      __builtin_add_overflow(magnitude, fraction + (roundUp ? 1 : 0), &magnitude))
    return false;
  scaled = negative ? -magnitude : magnitude;
  return true;
}

std::string CurrencyToText(int64_t scaled) {
  // Work on the magnitude as unsigned so that INT64_MIN has one too.
  const bool negative = scaled < 0;
  // Negating in uint64 gives INT64_MIN the magnitude 2^63, which negating the int64 could not
  // hold.
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / kCurrencyScale);
  uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction != 0) {
    // The remainder is below 10000, so it prints as exactly four zero-padded digits before
    // trailing zeros are dropped: -12500 becomes "-1.25" and 10000 becomes "1" with no point.
    std::string digits = Format("%04u", static_cast<unsigned>(fraction));
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// Reads digits from pos, stopping at the first non-digit or after maxDigits, and leaves pos after
// them; true only when at least minDigits were read. Callers pass at most four as maxDigits, so
// value stays small.
bool ReadNumberPart(std::string_view s, size_t& pos, int minDigits, int maxDigits, int& value) {
  int digits = 0;
  value = 0;
  while (pos < s.size() && digits < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++digits;
  }
  return digits >= minDigits;
}

// "yyyy/mm/dd" or "yyyy-mm-dd", optionally followed by " hh:nn" or " hh:nn:ss".
bool TextToDateTime(std::string_view text, TDateTime& result) {
  // The year takes exactly four digits, month and day one or two, the hour one or two, and minutes
  // and seconds exactly two.
  const std::string t = Trim(text);
  const std::string_view s = t;
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!ReadNumberPart(s, pos, 4, 4, year)) return false;
  if (pos >= s.size() || (s[pos] != '/' && s[pos] != '-')) return false;
  const char separator = s[pos++];
  if (!ReadNumberPart(s, pos, 1, 2, month)) return false;
  // The second separator must match the first, so a text mixing '/' and '-' is rejected.
  if (pos >= s.size() || s[pos] != separator) return false;
  ++pos;
  if (!ReadNumberPart(s, pos, 1, 2, day)) return false;
  TDateTime date = 0;
  // TryEncodeDate decides whether the parsed parts form a real date; when it fails the text is
  // rejected.
  if (!TryEncodeDate(year, month, day, date)) return false;
  TDateTime time = 0;
  if (pos < s.size()) {
    // Only a space may follow the day; any run of spaces is then skipped before the hour.
    if (s[pos] != ' ') return false;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    int hour = 0, minute = 0, second = 0;
    if (!ReadNumberPart(s, pos, 1, 2, hour)) return false;
    if (pos >= s.size() || s[pos] != ':') return false;
    ++pos;
    if (!ReadNumberPart(s, pos, 2, 2, minute)) return false;
    if (pos < s.size()) {
      if (s[pos] != ':') return false;
      ++pos;
      if (!ReadNumberPart(s, pos, 2, 2, second)) return false;
    }
    // Nothing may follow the minutes or seconds.
    if (pos != s.size()) return false;
    if (!TryEncodeTime(hour, minute, second, 0, time)) return false;
  }
  // Before the epoch the fraction counts forward from midnight of a negative day.
  result = date < 0 ? date - time : date + time;
  return true;
}

// "yyyy/mm/dd hh:nn:ss", the date alone at midnight. False for a serial
// outside the years 1..9999.
bool DateTimeToText(TDateTime value, std::string& text) {
  // Infinity and NaN are turned away before they reach DecodeDateTime.
  if (!std::isfinite(value)) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  // A decoded year of 0 is taken to mean the serial lies outside the years that can be shown.
  if (year == 0) return false;
  text = Format("%04d/%02d/%02d", year, month, day);
  // Milliseconds decide whether the time is shown but are not printed, so a serial a few
  // milliseconds past midnight shows " 00:00:00".
  if (hour != 0 || minute != 0 || second != 0 || msec != 0)
    text += Format(" %02d:%02d:%02d", hour, minute, second);
  return true;
}

// Boolean texts: "True"/"False" in any case.
bool TextToBoolean(std::string_view text, bool& value) {
  const std::string t = Trim(text);
  if (SameText(t, "True")) {
    value = true;
    return true;
  }
  if (SameText(t, "False")) {
    value = false;
    return true;
  }
  return false;
}

// The three integer widths all keep their value in i_ unscaled; Currency also lives in i_ but is
// scaled, so it is kept out of this set.
bool IsOrdinalType(VarType t) {
  return t == VarType::SmallInt || t == VarType::Integer || t == VarType::Int64;
}


}  // namespace

// Returns a string literal; "Unknown" covers a value outside the enumerators.
const char* VarTypeName(VarType type) {
  switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::SmallInt: return "SmallInt";
    case VarType::Integer: return "Integer";
    case VarType::Int64: return "Int64";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::Boolean: return "Boolean";
    case VarType::String: return "String";
    case VarType::Dispatch: return "Dispatch";
    case VarType::Array: return "Array";
  }
  return "Unknown";
}

Currency Currency::FromDouble(double value) {
  // The limit is the largest currency magnitude. A value passing this test but still too large
  // once scaled is caught by the overflow checks in DecimalTextToCurrency, which raise the same
  // error.
  if (!std::isfinite(value) || std::fabs(value) > 922337203685477.5807)
    ThrowOverflow(VarType::Double, VarType::Currency);
  Currency result;
  // Below 0.00001 the fifth decimal is always 0, so the result is zero; returning early also keeps
  // the fixed-notation text of tiny values such as 1e-300 from outgrowing the 128-byte buffer.
  if (std::fabs(value) < 0.00001) return result;  // rounds to zero whatever follows
  // Round the shortest decimal text of the value, so that 2.00005 rounds up
  // although its binary value lies a little below.
  char buffer[128];
  // fixed format with no precision gives the shortest text that reads back to the same double,
  // e.g. "2.00005", which DecimalTextToCurrency turns into 20001.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc() ||
      !DecimalTextToCurrency(std::string_view(buffer, end - buffer), result.scaled))
    ThrowOverflow(VarType::Double, VarType::Currency);
  return result;
}

// ---------------------------------------------------------------------------
// Construction

Variant::Variant() : i_(0) {}
Variant::Variant(bool value) : type_(VarType::Boolean), b_(value) {}
Variant::Variant(int16_t value) : type_(VarType::SmallInt), i_(value) {}
Variant::Variant(int value) : type_(VarType::Integer), i_(value) {}
Variant::Variant(int64_t value) : type_(VarType::Int64), i_(value) {}
Variant::Variant(double value) : type_(VarType::Double), d_(value) {}
Variant::Variant(Currency value) : type_(VarType::Currency), i_(value.scaled) {}
// A null pointer gives an empty text rather than an error.
Variant::Variant(const char* text) : type_(VarType::String), i_(0), s_(text ? text : "") {}
Variant::Variant(std::string text) : type_(VarType::String), i_(0), s_(std::move(text)) {}
Variant::Variant(std::string_view text) : type_(VarType::String), i_(0), s_(text) {}

// A null object pointer gives an unassigned variant: a variant that claims to
// hold an object always holds one.
Variant::Variant(AutomationPtr object)
    : type_(object ? VarType::Dispatch : VarType::Empty), i_(0), obj_(std::move(object)) {}

// A Null variant carries no payload; only its type differs from a default-constructed one.
Variant Variant::Null() {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

// Built through the double constructor and then retagged, so the serial sits in d_ like a
// Double's.
Variant Variant::FromDateTime(TDateTime value) {
  Variant v(value);
  v.type_ = VarType::Date;
  return v;
}

namespace {

// Elements in low..high; EVariantError for reversed bounds or an array too
// large to hold.
int ElementCount(int low, int high, int64_t otherCount = 1) {
  // The count is worked out in int64 so that high - low + 1 cannot wrap in int; high = low - 1
  // gives zero elements. The cap is 2^26 elements in total, with otherCount carrying the size of
  // the other dimension.
  constexpr int64_t kMaxElements = int64_t{1} << 26;
  const int64_t count = static_cast<int64_t>(high) - low + 1;
  if (count < 0) throw EVariantError(Format("Invalid variant array bounds %d..%d", low, high));
  if (count * otherCount > kMaxElements)
    throw EVariantError(Format("Variant array bounds %d..%d are too large", low, high));
  return static_cast<int>(count);
}

}  // namespace

// Every element starts as a default (Empty) variant.
Variant Variant::CreateArray(int low, int high) {
  const int count = ElementCount(low, high);
  Variant v;
  v.type_ = VarType::Array;
  v.arr_ = std::make_shared<ArrayData>();
  v.arr_->dims = 1;
  v.arr_->low[0] = low;
  v.arr_->count[0] = count;
  v.arr_->items.resize(static_cast<size_t>(v.arr_->count[0]));
  return v;
}

Variant Variant::CreateArray(int low1, int high1, int low2, int high2) {
  // The second count is computed first so the first call can check the product: 0..9999 by 0..9999
  // is 10^8 elements, above 2^26, and throws.
  const int count2 = ElementCount(low2, high2);
  const int count1 = ElementCount(low1, high1, count2);
  Variant v;
  v.type_ = VarType::Array;
  v.arr_ = std::make_shared<ArrayData>();
  v.arr_->dims = 2;
  v.arr_->low[0] = low1;
  v.arr_->count[0] = count1;
  v.arr_->low[1] = low2;
  v.arr_->count[1] = count2;
  v.arr_->items.resize(static_cast<size_t>(v.arr_->count[0]) *
                       static_cast<size_t>(v.arr_->count[1]));
  return v;
}

// Both copying overloads give bounds 0..size-1, so an empty list gives 0..-1 with no elements.
Variant Variant::ArrayOf(std::initializer_list<Variant> elements) {
  return ArrayOf(std::vector<Variant>(elements));
}

Variant Variant::ArrayOf(const std::vector<Variant>& elements) {
  Variant v = CreateArray(0, static_cast<int>(elements.size()) - 1);
  v.arr_->items = elements;
  return v;
}

// Moves the elements in instead of copying them; dims 1 and low 0 come from the ArrayData
// defaults.
Variant Variant::ArrayOf(std::vector<Variant>&& elements) {
  Variant v;
  v.type_ = VarType::Array;
  v.arr_ = std::make_shared<ArrayData>();
  v.arr_->count[0] = ElementCount(0, static_cast<int>(elements.size()) - 1);
  v.arr_->items = std::move(elements);
  return v;
}

Variant::Variant(const Variant& other)
    : type_(other.type_), i_(0), s_(other.s_), obj_(other.obj_) {
  switch (type_) {
    case VarType::Boolean: b_ = other.b_; break;
    case VarType::Double:
    case VarType::Date: d_ = other.d_; break;
    default: i_ = other.i_; break;
  }
  if (other.arr_) {
    // Someone may still hold a reference into leaked storage, so the copy takes its own elements
    // now; otherwise the storage is shared until Detach runs before a write.
    if (other.arr_->leaked) {
      arr_ = std::make_shared<ArrayData>(*other.arr_);
      arr_->leaked = false;
    } else {
      arr_ = other.arr_;
    }
  }
}

Variant::Variant(Variant&& other) noexcept
    : type_(other.type_), i_(0), s_(std::move(other.s_)), obj_(std::move(other.obj_)),
      arr_(std::move(other.arr_)) {
  switch (type_) {
    case VarType::Boolean: b_ = other.b_; break;
    case VarType::Double:
    case VarType::Date: d_ = other.d_; break;
    default: i_ = other.i_; break;
  }
  // Leaves the source Empty rather than with a half-moved state.
  other.Release();
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // This order also covers v = v.At(0), where the source is an element of the array about to be
    // dropped.
    Variant copy(other);  // first, in case other lives inside this variant's array
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // Keep what this variant held alive until the move is done: other may be
    // one of its own elements.
    std::shared_ptr<ArrayData> keep = std::move(arr_);
    AutomationPtr keepObject = std::move(obj_);
    // The scalar is taken from the member that the new type_ selects, as in the constructors.
    type_ = other.type_;
    switch (type_) {
      case VarType::Boolean: b_ = other.b_; break;
      case VarType::Double:
      case VarType::Date: d_ = other.d_; break;
      default: i_ = other.i_; break;
    }
    s_ = std::move(other.s_);
    obj_ = std::move(other.obj_);
    arr_ = std::move(other.arr_);
    other.Release();
  }
  return *this;
}

Variant::~Variant() = default;

// Resets to Empty and drops text, object and array; used on the source of every move.
void Variant::Release() {
  type_ = VarType::Empty;
  i_ = 0;
  s_.clear();
  obj_.reset();
  arr_.reset();
}

// Copy-on-write step: storage shared with another variant is cloned, and the clone starts
// unleaked; storage held by this variant alone is left as it is, leaked flag included.
void Variant::Detach() {
  if (arr_ && arr_.use_count() > 1) {
    arr_ = std::make_shared<ArrayData>(*arr_);
    arr_->leaked = false;
  }
}

bool Variant::IsNumeric() const {
  // Date and Boolean are not numeric here, although they convert to numbers.
  return IsOrdinalType(type_) || type_ == VarType::Double || type_ == VarType::Currency;
}

// ---------------------------------------------------------------------------
// Arrays

namespace {

[[noreturn]] void ThrowNotArray(VarType type) {
  throw EVariantError(Format("Variant of type (%s) is not an array", VarTypeName(type)));
}

}  // namespace

// Non-arrays report 0 instead of throwing.
int Variant::DimCount() const { return type_ == VarType::Array ? arr_->dims : 0; }

// Dimensions are counted from 1, as in the messages.
int Variant::LowBound(int dim) const {
  if (type_ != VarType::Array) ThrowNotArray(type_);
  if (dim < 1 || dim > arr_->dims)
    throw EVariantError(
        Format("Variant array has %d dimension(s), not dimension %d", arr_->dims, dim));
  return arr_->low[dim - 1];
}

int Variant::HighBound(int dim) const {
  // LowBound checks the type and dimension first, so the count lookup stays in range; an empty
  // dimension gives low - 1.
  return LowBound(dim) + arr_->count[dim - 1] - 1;
}

namespace {

void CheckIndex(int index, int low, int count, int dim, int dims) {
  // index - low is taken in 64 bits so that extreme int values cannot wrap.
  if (index < low || static_cast<int64_t>(index) - low >= count) {
    if (dims == 1)
      throw EVariantError(Format("Variant array index %d out of bounds %d..%d", index, low,
                                 low + count - 1));
    throw EVariantError(Format("Variant array index %d out of bounds %d..%d in dimension %d",
                               index, low, low + count - 1, dim));
  }
}

[[noreturn]] void ThrowIndexCount(int dims, int given) {
  throw EVariantError(Format("Variant array has %d dimension(s) but %d index(es) were given",
                             dims, given));
}

}  // namespace

// Only one-dimensional arrays accept a single index; a two-dimensional one raises the index-count
// error.
const Variant& Variant::At(int i) const {
  if (type_ != VarType::Array) ThrowNotArray(type_);
  if (arr_->dims != 1) ThrowIndexCount(arr_->dims, 1);
  CheckIndex(i, arr_->low[0], arr_->count[0], 1, 1);
  return arr_->items[static_cast<size_t>(i - arr_->low[0])];
}

Variant& Variant::At(int i) {
  // The const overload checks type, dimensions and bounds; the offset is taken before Detach,
  // which may replace the storage and leave element pointing into the old copy.
  const Variant& element = static_cast<const Variant&>(*this).At(i);
  const size_t offset = static_cast<size_t>(&element - arr_->items.data());
  Detach();
  // The returned reference can write into this storage, so it is marked for the copy constructor
  // to clone rather than share.
  arr_->leaked = true;
  return arr_->items[offset];
}

const Variant& Variant::At(int i, int j) const {
  if (type_ != VarType::Array) ThrowNotArray(type_);
  if (arr_->dims != 2) ThrowIndexCount(arr_->dims, 2);
  CheckIndex(i, arr_->low[0], arr_->count[0], 1, 2);
  CheckIndex(j, arr_->low[1], arr_->count[1], 2, 2);
  const size_t row = static_cast<size_t>(i - arr_->low[0]);
  const size_t col = static_cast<size_t>(j - arr_->low[1]);
  // Row-major: element (i, j) sits at row * count[1] + col.
  return arr_->items[row * static_cast<size_t>(arr_->count[1]) + col];
}

Variant& Variant::At(int i, int j) {
  const Variant& element = static_cast<const Variant&>(*this).At(i, j);
  const size_t offset = static_cast<size_t>(&element - arr_->items.data());
  Detach();
  arr_->leaked = true;
  return arr_->items[offset];
}

// Like the non-const At but no reference escapes, so the storage is not marked leaked; a copy
// sharing the storage keeps the old value because Detach clones first.
void Variant::SetAt(int i, Variant value) {
  const Variant& element = static_cast<const Variant&>(*this).At(i);
  const size_t offset = static_cast<size_t>(&element - arr_->items.data());
  Detach();
  arr_->items[offset] = std::move(value);
}

void Variant::SetAt(int i, int j, Variant value) {
  const Variant& element = static_cast<const Variant&>(*this).At(i, j);
  const size_t offset = static_cast<size_t>(&element - arr_->items.data());
  Detach();
  arr_->items[offset] = std::move(value);
}

// Keeps the low bound and changes only the count; vector resize keeps the leading elements and
// fills new ones with Empty, so newHigh = low - 1 empties the array.
void Variant::Redim(int newHigh) {
  if (type_ != VarType::Array) ThrowNotArray(type_);
  if (arr_->dims != 1)
    throw EVariantError("Only a one-dimensional variant array can change its bounds");
  const int count = ElementCount(arr_->low[0], newHigh);
  Detach();
  arr_->count[0] = count;
  arr_->items.resize(static_cast<size_t>(arr_->count[0]));
}

// ---------------------------------------------------------------------------
// Conversions

bool Variant::AsBoolean() const {
  // Empty is false and any non-zero number is true; Null, objects and arrays fall through to the
  // conversion error.
  switch (type_) {
    case VarType::Empty: return false;
    case VarType::Boolean: return b_;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Currency: return i_ != 0;
    case VarType::Double:
    case VarType::Date: return d_ != 0;
    case VarType::String: {
      bool b = false;
      // "True"/"False" is tried before numeric text, so " 0 " is false and "2" true.
      if (TextToBoolean(s_, b)) return b;
      double d = 0;
      if (TryStrToFloat(s_, d)) return d != 0;
      break;
    }
    default: break;
  }
  ThrowCast(type_, VarType::Boolean);
}

namespace {

// Any value as an integer of the target type: doubles round half to even,
// and a value outside [low, high] raises the overflow error for that target.
int64_t ToOrdinal(const Variant& v, VarType target, int64_t low, int64_t high) {
  // Boolean true becomes -1. Currency and doubles round half to even: 2.5 becomes 2 and 3.5
  // becomes 4.
  int64_t result = 0;
  switch (v.Type()) {
    case VarType::Empty: break;
    case VarType::Boolean: result = v.AsBoolean() ? -1 : 0; break;
    case VarType::SmallInt:
    case VarType::Integer:
    // AsInt64 returns i_ directly for these types, so this does not come back into ToOrdinal.
    case VarType::Int64: result = v.AsInt64(); break;
    case VarType::Currency: result = CurrencyToInt64(v.AsCurrency().scaled); break;
    case VarType::Double:
    case VarType::Date:
      if (!DoubleToInt64(v.AsDouble(), result)) ThrowOverflow(v.Type(), target);
      break;
    case VarType::String: {
      const std::string text = v.AsString();
      double d = 0;
      bool b = false;
      // A text is tried as an integer first, then as a float (rounded), then as "True"/"False".
      if (TryStrToInt64(text, result)) break;
      if (TryStrToFloat(text, d)) {
        if (!DoubleToInt64(d, result)) ThrowOverflow(v.Type(), target);
        break;
      }
      if (TextToBoolean(text, b)) {
        result = b ? -1 : 0;
        break;
      }
      ThrowCast(v.Type(), target);
    }
    default: ThrowCast(v.Type(), target);
  }
  // The range check runs after every conversion: an Integer 40000 read as SmallInt raises the
  // overflow error naming Integer and SmallInt.
  if (result < low || result > high) ThrowOverflow(v.Type(), target);
  return result;
}

}  // namespace

int16_t Variant::AsSmallInt() const {
  return static_cast<int16_t>(ToOrdinal(*this, VarType::SmallInt, INT16_MIN, INT16_MAX));
}

int Variant::AsInteger() const {
  return static_cast<int>(ToOrdinal(*this, VarType::Integer, INT_MIN, INT_MAX));
}

int64_t Variant::AsInt64() const {
  // Integer types need no range check for int64; other types go through ToOrdinal, where only a
  // failed read or an out-of-range rounding can throw.
  if (IsOrdinalType(type_)) return i_;
  return ToOrdinal(*this, VarType::Int64, INT64_MIN, INT64_MAX);
}

// Texts are read as a number first and as "True"/"False" second; Null, objects and arrays raise
// the conversion error.
double Variant::AsDouble() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return b_ ? -1 : 0;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64: return static_cast<double>(i_);
    case VarType::Currency: return Currency{i_}.ToDouble();
    case VarType::Double:
    case VarType::Date: return d_;
    case VarType::String: {
      double d = 0;
      if (TryStrToFloat(s_, d)) return d;
      bool b = false;
      if (TextToBoolean(s_, b)) return b ? -1 : 0;
      break;
    }
    default: break;
  }
  ThrowCast(type_, VarType::Double);
}

// Integers are scaled by 10000 with an overflow check, so a magnitude above 922337203685477
// overflows.
Currency Variant::AsCurrency() const {
  Currency c;
  switch (type_) {
    case VarType::Empty: return c;
    case VarType::Boolean: c.scaled = b_ ? -kCurrencyScale : 0; return c;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
      if (__builtin_mul_overflow(i_, kCurrencyScale, &c.scaled))
        ThrowOverflow(type_, VarType::Currency);
      return c;
    case VarType::Currency: c.scaled = i_; return c;
    case VarType::Double:
    case VarType::Date:
      // The error is raised again so that it names the real source type, Date or Double.
      try {
        return Currency::FromDouble(d_);
      } catch (const EVariantError&) {
        ThrowOverflow(type_, VarType::Currency);
      }
    case VarType::String: {
      const std::string t = Trim(s_);
      // A plain decimal is read exactly, without passing through binary; a text with an exponent
      // such as "1.5E3" only reads through the float path.
      if (DecimalTextToCurrency(t, c.scaled)) return c;
      double d = 0;
      if (TryStrToFloat(t, d)) {
        try {
          return Currency::FromDouble(d);
        } catch (const EVariantError&) {
          ThrowOverflow(type_, VarType::Currency);
        }
      }
      bool b = false;
      if (TextToBoolean(t, b)) {
        c.scaled = b ? -kCurrencyScale : 0;
        return c;
      }
      break;
    }
    default: break;
  }
  ThrowCast(type_, VarType::Currency);
}

// Numbers are taken as serials as they are; a text converts only in the date layout TextToDateTime
// accepts, so numeric text is rejected.
TDateTime Variant::AsDateTime() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return b_ ? -1 : 0;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64: return static_cast<double>(i_);
    case VarType::Currency: return Currency{i_}.ToDouble();
    case VarType::Double:
    case VarType::Date: return d_;
    case VarType::String: {
      TDateTime d = 0;
      if (TextToDateTime(s_, d)) return d;
      break;
    }
    default: break;
  }
  ThrowCast(type_, VarType::Date);
}

// No conversion: the view points into s_ and follows its lifetime.
std::string_view Variant::TextView() const {
  if (type_ != VarType::String) ThrowCast(type_, VarType::String);
  return s_;
}

// Date text comes from DateTimeToText, so a serial outside the years it can show raises the
// conversion error; Null, objects and arrays do too.
std::string Variant::AsString() const {
  switch (type_) {
    case VarType::Empty: return std::string();
    case VarType::Boolean: return b_ ? "True" : "False";
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64: return IntToStr(i_);
    case VarType::Currency: return CurrencyToText(i_);
    case VarType::Double: return FloatToStr(d_);
    case VarType::Date: {
      std::string text;
      if (DateTimeToText(d_, text)) return text;
      break;
    }
    case VarType::String: return s_;
    default: break;
  }
  ThrowCast(type_, VarType::String);
}

// Empty yields a null pointer; any other non-object type raises the conversion error.
AutomationPtr Variant::AsObject() const {
  if (type_ == VarType::Dispatch) return obj_;
  if (type_ == VarType::Empty) return nullptr;
  ThrowCast(type_, VarType::Dispatch);
}

// ---------------------------------------------------------------------------
// Comparison

bool Variant::operator==(const Variant& other) const {
  // Empty and Null equal only their own kind, so Empty is not equal to 0 or "".
  const VarType a = type_;
  const VarType b = other.type_;
  if (a == VarType::Empty || b == VarType::Empty || a == VarType::Null || b == VarType::Null)
    return a == b;
  if (a == VarType::Array || b == VarType::Array) {
    if (a != b) return false;
    // Shared storage is equal at once; otherwise shape must match and vector comparison compares
    // elements with this operator.
    if (arr_ == other.arr_) return true;
    if (arr_->dims != other.arr_->dims) return false;
    for (int d = 0; d < arr_->dims; ++d)
      if (arr_->low[d] != other.arr_->low[d] || arr_->count[d] != other.arr_->count[d])
        return false;
    return arr_->items == other.arr_->items;
  }
  // Objects compare by pointer identity.
  if (a == VarType::Dispatch || b == VarType::Dispatch) return a == b && obj_ == other.obj_;
  if (a == VarType::String && b == VarType::String) return s_ == other.s_;
  // Integer widths compare across each other by raw i_; Currency is excluded because its i_ is
  // scaled.
  if (IsOrdinalType(a) && IsOrdinalType(b)) return i_ == other.i_;
  if (a == VarType::Currency && b == VarType::Currency) return i_ == other.i_;
  if (a == VarType::Boolean && b == VarType::Boolean) return b_ == other.b_;
  // A text against a number compares as a number when it reads as one.
  if (a == VarType::String || b == VarType::String) {
    const Variant& text = a == VarType::String ? *this : other;
    const Variant& number = a == VarType::String ? other : *this;
    double d = 0;
    // Text that does not read as a number is unequal, so "True" against a Boolean true is false.
    if (!TryStrToFloat(text.s_, d)) return false;
    return d == number.AsDouble();
  }
  // Remaining mixes, including Date against Date, Currency against Integer and Boolean against a
  // number, compare as doubles: Boolean true equals Integer -1.
  return AsDouble() == other.AsDouble();
}

// Returns -1, 0 or 1 and throws EVariantError for any pair it cannot order.
int VarCompare(const Variant& a, const Variant& b) {
  const VarType ta = a.Type();
  const VarType tb = b.Type();
  auto invalid = [&]() {
    throw EVariantError(Format("Cannot compare variants of type (%s) and (%s)", VarTypeName(ta),
                               VarTypeName(tb)));
  };
  if (ta == VarType::Null || tb == VarType::Null || ta == VarType::Dispatch ||
      tb == VarType::Dispatch || ta == VarType::Array || tb == VarType::Array)
    invalid();
  // Text and Empty order by byte-wise string comparison, with Empty taken as "".
  if ((ta == VarType::String || ta == VarType::Empty) &&
      (tb == VarType::String || tb == VarType::Empty)) {
    const int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (IsOrdinalType(ta) && IsOrdinalType(tb)) {
    const int64_t x = a.AsInt64(), y = b.AsInt64();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ta == VarType::Currency && tb == VarType::Currency) {
    const int64_t x = a.AsCurrency().scaled, y = b.AsCurrency().scaled;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Numbers (and texts that read as numbers) by value.
  if (ta == VarType::String || tb == VarType::String) {
    double d = 0;
    const Variant& text = ta == VarType::String ? a : b;
    if (!TryStrToFloat(text.AsString(), d)) invalid();
  }
  // A NaN on either side gives 0, since neither comparison holds.
  const double x = a.AsDouble(), y = b.AsDouble();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------------------

std::string VarToStr(const Variant& value) {
  // Null prints as an empty text instead of raising the conversion error AsString would raise.
  if (value.IsNull()) return std::string();
  return value.AsString();
}

bool VarIsEmpty(const Variant& value) { return value.IsEmpty(); }
bool VarIsNull(const Variant& value) { return value.IsNull(); }
bool VarIsArray(const Variant& value) { return value.IsArray(); }

int VarElementCount(const Variant& list) {
  // A single non-array value counts as a list of one, Empty as none, and a two-dimensional array
  // as none.
  if (!list.IsArray()) return list.IsEmpty() ? 0 : 1;
  if (list.DimCount() != 1) return 0;
  return list.HighBound() - list.LowBound() + 1;
}

Variant VarElement(const Variant& list, int i) {
  // i is a zero-based position whatever the low bound: with bounds 5..7, i = 0 reads element 5.
  // Positions outside the list give Empty.
  if (i < 0 || i >= VarElementCount(list)) return Variant();
  return list.IsArray() ? list.At(list.LowBound() + i) : list;
}

// ---- Format with values ------------------------------------------------------

namespace {

// "1234567.5" -> "1,234,567.5"
std::string GroupThousands(const std::string& number) {
  // Expects a non-empty text. Example "-1234567.5": start 1 and end 8, and commas go before
  // positions 2 and 5, where end - i is 6 and 3, giving "-1,234,567.5".
  size_t start = number[0] == '-' ? 1 : 0;
  size_t end = number.find('.');
  if (end == std::string::npos) end = number.size();
  std::string result = number.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    if (i > start && (end - i) % 3 == 0) result += ',';
    result += number[i];
  }
  return result + number.substr(end);
}

}  // namespace

// Each spec is % [index ":"] ["-"] [width] ["." precision] type, with type one of s d u x e f g n
// in either case. next is the argument pointer: an explicit index moves it, and later specs carry
// on from there.
std::string FormatArgs(std::string_view format, const std::vector<Variant>& args) {
  auto invalid = [&]() -> EConvertError {
    return EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
  };
  std::string result;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    if (c != '%') {
      result += c;
      continue;
    }
    // "%%" prints one percent sign and takes no argument.
    if (i < format.size() && format[i] == '%') {
      result += '%';
      ++i;
      continue;
    }
    // [index ":"]
    size_t j = i;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    if (j < format.size() && format[j] == ':' && j > i) {
      next = static_cast<size_t>(std::stoi(std::string(format.substr(i, j - i))));
      i = j + 1;
    }
    bool left = false;
    if (i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    int width = -1;
    int precision = -1;
    auto readNumber = [&](int& target) {
      size_t k = i;
      while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k])) && k - i < 6) ++k;
      if (k > i) target = std::stoi(std::string(format.substr(i, k - i)));
      i = k;
    };
    readNumber(width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      readNumber(precision);
    }
    // A spec cut off at the end of the format, or one with no argument left, raises EConvertError
    // quoting the format.
    if (i >= format.size() || next >= args.size()) throw invalid();
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i++])));
    const Variant& value = args[next++];
    std::string text;
    char buffer[512];
    try {
      switch (type) {
        case 's':
          text = VarToStr(value);
          // Precision cuts text: "%.3s" of "abcdef" gives "abc"; Null prints as empty.
          if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
          break;
        case 'd':
        case 'u':
        case 'x': {
          // Texts, Null and arrays are rejected even when they would convert; doubles round half
          // to even, so 2.5 prints as 2. Precision is the least number of digits: "%.4d" of 7
          // gives "0007".
          if (value.IsText() || value.IsNull() || value.IsArray()) throw invalid();
          const long long n = value.AsInt64();
          if (type == 'x')
            std::snprintf(buffer, sizeof buffer, "%.*llX", precision < 0 ? 1 : precision, n);
          else
            std::snprintf(buffer, sizeof buffer, "%.*lld", precision < 0 ? 1 : precision, n);
          text = buffer;
          break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n': {
          if (value.IsText() || value.IsNull() || value.IsArray()) throw invalid();
          const double d = value.AsDouble();
          // e, f and n default to 2 decimals and g to 15; the cap of 100 keeps even the largest
          // double in %f within the 512-byte buffer.
          const int p = precision < 0 ? (type == 'g' ? 15 : 2) : std::min(precision, 100);
          const char* spec = type == 'e' ? "%.*E" : type == 'g' ? "%.*G" : "%.*f";
          std::snprintf(buffer, sizeof buffer, spec, p, d);
          // n is f with thousands groups: 1234567.5 gives "1,234,567.50".
          text = type == 'n' ? GroupThousands(buffer) : buffer;
          break;
        }
        default:
          throw invalid();
      }
    } catch (const EVariantError&) {
      // Conversion failures such as an object given to %s or an out-of-range number are reported
      // as the format error.
      throw invalid();
    }
    // Pads with spaces on the left, or on the right after '-'; a longer text is never cut: "%5d"
    // of 42 gives "   42".
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
      const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    result += text;
  }
  return result;
}
