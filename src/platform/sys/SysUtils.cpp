/*
 * Implements the locale-independent text, integer, float and date-time routines. Integer reading
 * goes through one hex-aware ParseInt64 that the Try, Def and throwing wrappers all share.
 * FormatFloat cuts a format into at most three sections and scans the chosen one into a
 * NumberSection item list. It then rounds the value's shortest decimal digits to what that section
 * shows and renders the items in order. FormatDateTime decodes the value once into DateTimeParts
 * and walks the format's letter runs, expanding the "c", "t" and "ddddd" shorthands one level
 * deep.
 */
#include "platform/sys/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <locale.h>

#include "platform/core/Exceptions.h"

namespace {

// Only 'a'..'z' and 'A'..'Z' move by 32; bytes of multi-byte UTF-8 sequences fall outside both
// ranges and pass unchanged.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Every byte up to the space counts as blank, control characters included; the unsigned cast keeps
// bytes 0x80 and above from reading as negative and so as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Reads an integer: surrounding blanks, optional sign, decimal digits or "$"/"0x" hex.
bool ParseInt64(std::string_view s, int64_t& value) {
  // Trimming first lets " 12 " parse; an all-blank input becomes empty and fails.
  std::string t = Trim(s);
  if (t.empty()) return false;
  size_t pos = 0;
  bool negative = false;
  // The sign comes before any hex prefix, so "-$FF" gives -255.
  if (t[pos] == '+' || t[pos] == '-') {
    negative = t[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < t.size() && t[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < t.size() && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  // A lone sign or prefix, such as "-" or "0x", leaves no digits and fails here.
  if (pos >= t.size()) return false;
  uint64_t magnitude = 0;
  const char* first = t.data() + pos;
  const char* last = t.data() + t.size();
  // Parsing into an unsigned value rejects a second sign ("--5", "$-5"), and ptr != last rejects
  // trailing text such as "12a"; a magnitude past 64 bits gives result_out_of_range.
  auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
  if (ec != std::errc() || ptr != last) return false;
  if (negative) {
    // The negative range reaches one past INT64_MAX: "-9223372036854775808" has magnitude 2^63,
    // and 0 - magnitude wraps in unsigned arithmetic to the bit pattern of INT64_MIN.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    value = static_cast<int64_t>(0 - magnitude);
  } else {
    // "+9223372036854775808" fails here, although the same magnitude is accepted with a minus.
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

}  // namespace

std::string Trim(std::string_view s) {
  // Both ends move inward; on an all-blank input b meets e and the result is empty.
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string QuotedStr(std::string_view s) {
  // An empty input gives the two quotes "''".
  std::string result = "'";
  for (char c : s) {
    if (c == '\'') result += '\'';
    result += c;
  }
  return result + "'";
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  // Folded bytes compare as unsigned, so bytes 0x80 and above sort after ASCII. On a shared prefix
  // the shorter text sorts first: "ab" against "ABC" gives -1.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    const unsigned char cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  // The length test short-circuits, so texts of different lengths are never scanned.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

size_t PosText(std::string_view sub, std::string_view s) {
  // Folding keeps the length, so the position in the upper-case copy is also the position in s; an
  // empty sub gives 0.
  return UpperCase(s).find(UpperCase(sub));
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInt64(s, value); }

bool TryStrToInt(std::string_view s, int& value) {
  int64_t v = 0;
  // The full 64-bit range is parsed and then narrowed, so "3000000000" fails instead of wrapping.
  if (!ParseInt64(s, v) || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::string_view s) {
  int v = 0;
  // The message quotes the text as given, blanks included.
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int StrToIntDef(std::string_view s, int defaultValue) {
  int v = 0;
  return TryStrToInt(s, v) ? v : defaultValue;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v = 0;
  if (!TryStrToInt64(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int64_t StrToInt64Def(std::string_view s, int64_t defaultValue) {
  int64_t v = 0;
  return TryStrToInt64(s, v) ? v : defaultValue;
}

std::string FormatV(const char* format, va_list args) {
  // The C library formats numbers by the thread's locale; the host may have
  // set the user's locale, so format in the "C" locale for the invariant form.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const locale_t previous = uselocale(cLocale);
  // The destructor puts the thread's previous locale back on every exit path, the early return
  // included.
  struct Restore {
    locale_t loc;
    ~Restore() { uselocale(loc); }
  } restore{previous};
  // The measuring call consumes a va_list, and args is needed again for the real write, so a copy
  // is measured.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // vsnprintf returns a negative count on an encoding error and zero for empty output; both give
  // an empty string.
  if (n <= 0) return {};
  // One extra byte holds the terminator vsnprintf always writes; the resize below drops it.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

std::vector<std::string> SplitString(std::string_view s, char separator) {
  // Every separator ends a part, so "a,,b" gives "a", "", "b", and a trailing separator gives a
  // final empty part.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

bool TryStrToFloat(std::string_view s, double& value) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  size_t pos = 0;
  // Only '+' is stripped here, because from_chars accepts a leading '-' but not '+'. "+-1" and
  // "++1" are rejected outright.
  if (t[0] == '+') {
    pos = 1;
    if (t.size() > 1 && (t[1] == '-' || t[1] == '+')) return false;
  }
  const char* first = t.data() + pos;
  const char* last = t.data() + t.size();
  if (first == last) return false;
  // Only digits, one sign, '.', and an exponent: no "inf", "nan" or hex forms.
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
      return false;
  }
  double v = 0;
  // The filter lets through text like "1-2", but from_chars stops at the second '-' and ptr !=
  // last rejects it; "1e999" gives result_out_of_range and fails.
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return false;
  value = v;
  return true;
}

double StrToFloat(std::string_view s) {
  double v = 0;
  if (!TryStrToFloat(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double defaultValue) {
  double v = 0;
  return TryStrToFloat(s, v) ? v : defaultValue;
}

// Fifteen significant digits, as the class library's general float format:
// short enough to drop binary noise (0.1 + 0.2 gives "0.3"), with "E" and no
// '+' or leading zeros in the exponent ("1E20", "1E-5").
std::string FloatToStr(double value) {
  // -0.0 also compares equal to 0 and takes this branch.
  if (value == 0) return "0";  // no "-0"
  // %.15G runs through Format, so the C locale gives '.' as the point; 1.5e-7 prints as "1.5E-07"
  // and leaves as "1.5E-7".
  std::string text = Format("%.15G", value);
  const size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "E" + (negative ? "-" : "") + exponent;
}

// ---------------------------------------------------------------------------
// FormatFloat

namespace {

// A non-negative decimal number: value = 0.digits x 10^exponent. The digits
// carry no leading or trailing zeros; zero has no digits.
struct DecimalDigits {
  std::string digits;
  // For 123.4 the digits are "1234" with exponent 3; for 0.05 they are "5" with exponent -1.
  int exponent = 0;
  bool IsZero() const { return digits.empty(); }
};

// The shortest decimal text that reads back as the same double: 2.675 gives
// the digits "2675", not the binary expansion 2.67499999..., so rounding the
// decimal digits afterwards rounds what the user wrote.
DecimalDigits ToDecimalDigits(double absValue) {
  DecimalDigits d;
  if (absValue == 0) return d;
  char buf[64];
  // Shortest round-trip scientific text: 2.675 gives "2.675e+00".
  const auto res = std::to_chars(buf, buf + sizeof buf, absValue, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  int exp10 = 0;
  std::string_view expText = text.substr(e + 1);
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  // d.ddd x 10^X equals 0.dddd x 10^(X+1), so "2.675e+00" gives exponent 1.
  d.exponent = exp10 + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  // Each leading zero removed lowers the exponent by one, leaving the value unchanged.
  d.exponent -= static_cast<int>(lead);
  // An all-zero result gets the same empty, exponent-0 form as a default-built zero.
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

// Keeps the first `keep` significant digits, rounding half away from zero.
void RoundToDigits(DecimalDigits& d, long long keep) {
  // A keep at or past the digit count changes nothing. A negative keep means the first digit lies
  // beyond the last shown place, worth less than half a unit: 0.0006 with 2 decimals has exponent
  // -3, keep -1, and becomes zero.
  if (d.IsZero() || keep >= static_cast<long long>(d.digits.size())) return;
  if (keep < 0) {
    d = {};
    return;
  }
  // The first dropped digit decides the rounding. For 2.675 with 2 decimals, the digits are
  // "2675", keep is 3, and the '5' rounds "267" up to "268".
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    size_t i = d.digits.size();
    for (;;) {
      // A carry out of every digit adds a new leading '1'. For 9.99 with 1 decimal, "999" keeps 2
      // and rounds to "100" with exponent 2, which is 10.
      if (i == 0) {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
        break;
      }
      --i;
      if (d.digits[i] == '9') {
        d.digits[i] = '0';
      } else {
        ++d.digits[i];
        break;
      }
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // With keep 0 and a first digit below '5' nothing is left: 0.4 with no decimals becomes zero.
  if (d.digits.empty()) d.exponent = 0;
}

// One section of a number format, scanned once.
struct NumberSection {
  enum class Kind { Literal, IntDigit, Point, FracDigit, Exponent };
  struct Item {
    Kind kind;
    std::string text;  // Literal
    int index = 0;     // IntDigit: 0 = leftmost placeholder; FracDigit: 0 = first after '.'
  };
  // Items in the order they appear in the section; rendering walks them once.
  std::vector<Item> items;
  // Count of '0' and '#' before the point.
  int intPlaceholders = 0;
  int minIntDigits = 0;  // placeholders from the first '0' up to the point
  int maxDecimals = 0;
  int minDecimals = 0;  // up to and including the last '0' after the point
  // Set by any ',' before the point; its position within the placeholders does not matter.
  bool thousands = false;
  bool scientific = false;
  bool expAlwaysSign = false;  // "E+" rather than "E-"
  char expLetter = 'E';
  // Zeros after "E+" or "E-", at most four, giving the minimum exponent width.
  int expDigits = 0;
};

NumberSection ScanNumberSection(std::string_view s) {
  NumberSection sec;
  bool afterPoint = false;
  bool afterExponent = false;
  int firstZero = -1;  // index of the first '0' among the integer placeholders
  // Adjacent literal characters join into one item.
  auto literal = [&sec](std::string_view text) {
    if (!sec.items.empty() && sec.items.back().kind == NumberSection::Kind::Literal)
      sec.items.back().text += text;
    else
      sec.items.push_back({NumberSection::Kind::Literal, std::string(text)});
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      const size_t end = s.find(c, i + 1);
      // An unterminated quote runs to the end of the section.
      const size_t stop = end == std::string_view::npos ? s.size() : end;
      literal(s.substr(i + 1, stop - i - 1));
      i = stop;
    } else if ((c == '0' || c == '#') && !afterExponent) {
      if (afterPoint) {
        sec.items.push_back({NumberSection::Kind::FracDigit, {}, sec.maxDecimals});
        ++sec.maxDecimals;
        // "0.0#0#" ends with minDecimals 3 and maxDecimals 4.
        if (c == '0') sec.minDecimals = sec.maxDecimals;
      } else {
        if (c == '0' && firstZero < 0) firstZero = sec.intPlaceholders;
        sec.items.push_back({NumberSection::Kind::IntDigit, {}, sec.intPlaceholders});
        ++sec.intPlaceholders;
      }
    } else if (c == '.' && !afterExponent) {
      // A second '.' is dropped and does not become literal text.
      if (!afterPoint) {
        afterPoint = true;
        sec.items.push_back({NumberSection::Kind::Point, {}, 0});
      }
    } else if (c == ',' && !afterExponent) {
      if (!afterPoint) sec.thousands = true;
    } else if ((c == 'E' || c == 'e') && !afterExponent && i + 1 < s.size() &&
               (s[i + 1] == '+' || s[i + 1] == '-')) {
      // 'E' starts an exponent only when a sign follows; otherwise it falls through as literal
      // text.
      afterExponent = true;
      sec.scientific = true;
      sec.expLetter = c;
      sec.expAlwaysSign = s[i + 1] == '+';
      i += 1;
      // A fifth zero, and any '0' or '#' after the exponent, become literal text.
      while (i + 1 < s.size() && s[i + 1] == '0' && sec.expDigits < 4) {
        ++sec.expDigits;
        ++i;
      }
      sec.items.push_back({NumberSection::Kind::Exponent, {}, 0});
    } else {
      literal(s.substr(i, 1));
    }
  }
  // "#,##0" has four placeholders with the first '0' at index 3, so one digit is always shown;
  // "00#" demands three.
  sec.minIntDigits = firstZero < 0 ? 0 : sec.intPlaceholders - firstZero;
  if (sec.scientific) sec.thousands = false;
  return sec;
}

// Rounds the magnitude the way the section shows it.
DecimalDigits RoundForSection(const NumberSection& sec, double absValue) {
  DecimalDigits d = ToDecimalDigits(absValue);
  if (sec.scientific) {
    // Scientific keeps as many significant digits as there are placeholders, at least one.
    RoundToDigits(d, std::max(1, sec.intPlaceholders + sec.maxDecimals));
  } else {
    // Fixed keeps digits down to the last decimal place: 1234.5678 with "0.00" has exponent 4,
    // keep 6, and gives "123457", that is 1234.57.
    RoundToDigits(d, static_cast<long long>(d.exponent) + sec.maxDecimals);
  }
  return d;
}

std::string RenderNumberSection(const NumberSection& sec, const DecimalDigits& d) {
  std::string intDigits;   // most significant first
  std::string fracDigits;  // exactly maxDecimals before trimming
  std::string expText;
  if (sec.scientific) {
    // For 12345 with "0.00E+00", the digits round to "123"; "1" fills the integer, "23" the
    // fraction, and the exponent is 5 - 1 = 4, giving "1.23E+04".
    const size_t n = static_cast<size_t>(sec.intPlaceholders);
    std::string all = d.digits;
    if (all.size() < n + static_cast<size_t>(sec.maxDecimals))
      all.resize(n + static_cast<size_t>(sec.maxDecimals), '0');
    intDigits = all.substr(0, n);
    fracDigits = all.substr(n, static_cast<size_t>(sec.maxDecimals));
    // Zero has no digits, so its exponent is forced to 0.
    const long long exp10 = d.IsZero() ? 0 : static_cast<long long>(d.exponent) - static_cast<long long>(n);
    std::string digits = std::to_string(exp10 < 0 ? -exp10 : exp10);
    if (digits.size() < static_cast<size_t>(sec.expDigits))
      digits.insert(0, static_cast<size_t>(sec.expDigits) - digits.size(), '0');
    expText += sec.expLetter;
    if (exp10 < 0)
      expText += '-';
    else if (sec.expAlwaysSign)
      expText += '+';
    expText += digits;
  } else {
    if (d.exponent > 0) {
      intDigits = d.digits.substr(0, std::min(d.digits.size(), static_cast<size_t>(d.exponent)));
      // The integer part is padded with zeros up to the exponent: 1200 is "12" with exponent 4 and
      // gives "1200".
      intDigits.resize(static_cast<size_t>(d.exponent), '0');
    }
    const size_t maxDec = static_cast<size_t>(sec.maxDecimals);
    if (d.exponent >= 0) {
      if (static_cast<size_t>(d.exponent) < d.digits.size())
        fracDigits = d.digits.substr(static_cast<size_t>(d.exponent));
    } else if (!d.IsZero()) {
      // A negative exponent puts zeros ahead of the digits: 0.05, with exponent -1, gives fraction
      // "05".
      fracDigits.assign(static_cast<size_t>(-static_cast<long long>(d.exponent)), '0');
      fracDigits += d.digits;
    }
    fracDigits.resize(maxDec, '0');
    // Padding to minIntDigits makes 0.5 under "0.00" start with "0".
    if (intDigits.size() < static_cast<size_t>(sec.minIntDigits))
      intDigits.insert(0, static_cast<size_t>(sec.minIntDigits) - intDigits.size(), '0');
  }
  // Zeros under optional '#' places are trimmed back to minDecimals: 1.5 with "0.0##" goes from
  // "500" to "5".
  while (fracDigits.size() > static_cast<size_t>(sec.minDecimals) && fracDigits.back() == '0')
    fracDigits.pop_back();

  std::string out;
  const size_t len = intDigits.size();
  // Writes the integer digit at position q (0 = units) with its group separator.
  auto putIntDigit = [&](size_t q) {
    out += intDigits[len - 1 - q];
    // A separator follows the digits at places 3, 6 and so on; 1234567 gives "1,234,567".
    if (sec.thousands && q > 0 && q % 3 == 0) out += ',';
  };
  // Integer digits from the most significant down to position `down`.
  auto putIntDigitsFrom = [&](size_t down) {
    for (size_t q = len; q > down; --q) putIntDigit(q - 1);
  };
  bool intWritten = false;
  for (const NumberSection::Item& item : sec.items) {
    switch (item.kind) {
      case NumberSection::Kind::Literal:
        out += item.text;
        break;
      case NumberSection::Kind::IntDigit: {
        // q counts the placeholder's place from the units. The leftmost placeholder writes every
        // digit at its place or above, so numbers wider than the format are never cut: 12345 with
        // "00" writes "1234", then "5".
        const size_t q = static_cast<size_t>(sec.intPlaceholders - 1 - item.index);
        if (item.index == 0) {
          putIntDigitsFrom(q);
          intWritten = true;
        } else if (q < len) {
          putIntDigit(q);
        }
        break;
      }
      case NumberSection::Kind::Point:
        if (!intWritten) {  // no integer placeholders: the digits go before the point
          putIntDigitsFrom(0);
          intWritten = true;
        }
        // The point appears only when fraction digits remain, so "0.##" on 2 gives "2".
        if (!fracDigits.empty()) out += '.';
        break;
      case NumberSection::Kind::FracDigit:
        // Placeholders past the trimmed fraction write nothing.
        if (static_cast<size_t>(item.index) < fracDigits.size())
          out += fracDigits[static_cast<size_t>(item.index)];
        break;
      case NumberSection::Kind::Exponent:
        out += expText;
        break;
    }
  }
  return out;
}

// Cuts a format at the ';' outside quotes.
std::vector<std::string_view> SplitFormatSections(std::string_view format) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      // The other quote character inside a quoted run is plain text.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';' && sections.size() < 2) {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (format.empty()) return FloatToStr(value);

  const std::vector<std::string_view> sections = SplitFormatSections(format);
  // The final push_back always leaves at least one section, though it may be empty.
  const std::string_view positive = sections[0];
  const std::string_view negative = sections.size() > 1 ? sections[1] : std::string_view();
  const std::string_view zero = sections.size() > 2 ? sections[2] : std::string_view();

  const bool isNegative = value < 0;
  const double absValue = std::fabs(value);
  // A negative value without a section of its own is shown as the positive one with a minus.
  const bool ownNegative = isNegative && !negative.empty();
  const std::string_view chosen = ownNegative ? negative : positive;

  auto renderZero = [&]() -> std::string {
    // A default DecimalDigits renders as zero, so "0.00" gives "0.00" and "#" gives an empty
    // string.
    const std::string_view text = !zero.empty() ? zero : positive;
    if (text.empty()) return "0";
    return RenderNumberSection(ScanNumberSection(text), DecimalDigits{});
  };

  if (chosen.empty()) {  // e.g. ";(0)": the positive section is missing
    if (absValue == 0) return renderZero();
    // FloatToStr receives the signed value and writes its own minus.
    return FloatToStr(value);
  }
  const NumberSection sec = ScanNumberSection(chosen);
  // Rounding comes before the zero test, so -0.004 under "0.00" becomes zero and prints without a
  // sign.
  const DecimalDigits d = RoundForSection(sec, absValue);
  if (d.IsZero()) return renderZero();  // never "-0"
  std::string out = RenderNumberSection(sec, d);
  // -1234.5 under "#,##0.0" renders as "1,234.5", and the minus goes in front.
  if (isNegative && !ownNegative) out.insert(0, 1, '-');
  return out;
}

// ---------------------------------------------------------------------------
// FormatDateTime

namespace {

// Indexed by month - 1.
const char* const kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
const char* const kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

constexpr std::string_view kShortDateFormat = "yyyy/mm/dd";
constexpr std::string_view kShortTimeFormat = "hh:nn";
constexpr std::string_view kLongTimeFormat = "hh:nn:ss";

// DecodeDateTime fills the date and clock fields; FormatDateTime then computes dayOfWeek and
// hasTime.
struct DateTimeParts {
  int year, month, day, hour, min, sec, msec;
  int dayOfWeek;  // 0 = Sunday
  bool hasTime;
};

// Pads with zeros up to width but never cuts: 2024 at width 2 stays "2024".
void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<size_t>(width))
    out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

bool MatchText(std::string_view s, size_t pos, std::string_view what) {
  // Case-insensitive, so "AM/PM" matches "am/pm".
  return s.size() - pos >= what.size() && SameText(s.substr(pos, what.size()), what);
}

// Whether an am/pm marker follows in the rest of the format (quoted text skipped).
bool HasAmPmAfter(std::string_view format, size_t pos) {
  for (size_t i = pos; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const size_t end = format.find(c, i + 1);
      // An unterminated quote ends the search with no marker found.
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (MatchText(format, i, "am/pm") || MatchText(format, i, "a/p") ||
               MatchText(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// depth is 0 for the caller's format. Shorthand expansions pass 1, and at that depth the 'c', 't'
// and 5-or-more 'd' shorthands write nothing.
void AppendDateTime(std::string& out, std::string_view format, const DateTimeParts& p,
                    int depth) {
  char lastLetter = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const size_t end = format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? format.size() : end;
      out.append(format.substr(i + 1, stop - i - 1));
      // The closing quote is skipped; an unterminated quote takes the rest of the format as text.
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    char token = AsciiUpper(c);
    // Runs are counted case-insensitively, so "YyYy" is one run of four; runs of other characters,
    // such as "//", are counted the same way.
    size_t count = 1;
    while (i + count < format.size() && AsciiUpper(format[i + count]) == token) ++count;
    if (token >= 'A' && token <= 'Z') {
      // lastLetter changes only on letters, so the ':' in "hh:mm" does not stop 'm' from reading
      // as minutes.
      if (token == 'M' && lastLetter == 'H') token = 'N';  // "hh:mm" means minutes
      lastLetter = token;
    }
    switch (token) {
      case 'Y':
        // "yy" gives 2024 as "24"; three or more letters give four digits.
        if (count <= 2)
          AppendNumber(out, p.year % 100, 2);
        else
          AppendNumber(out, p.year, 4);
        break;
      case 'M':
        // "m" gives "3", "mm" "03", "mmm" "Mar", and four or more "March".
        if (count <= 2)
          AppendNumber(out, p.month, static_cast<int>(count));
        else
          out += (count == 3 ? kShortMonthNames : kLongMonthNames)[p.month - 1];
        break;
      case 'D':
        if (count <= 2)
          AppendNumber(out, p.day, static_cast<int>(count));
        else if (count == 3)
          out += kShortDayNames[p.dayOfWeek];
        else if (count == 4)
          out += kLongDayNames[p.dayOfWeek];
        else if (depth == 0)
          AppendDateTime(out, kShortDateFormat, p, depth + 1);
        break;
      case 'H': {
        int hour = p.hour;
        // Any am/pm marker later in the format switches to a 12-hour clock: hour 0 shows as 12 and
        // 13 as 1.
        if (HasAmPmAfter(format, i + count)) {
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        AppendNumber(out, hour, count == 1 ? 1 : 2);
        break;
      }
      case 'N':
        AppendNumber(out, p.min, count == 1 ? 1 : 2);
        break;
      case 'S':
        AppendNumber(out, p.sec, count == 1 ? 1 : 2);
        break;
      case 'Z':
        // "zzz" pads to three digits; "z" and "zz" use at least one.
        AppendNumber(out, p.msec, count < 3 ? 1 : 3);
        break;
      case 'T':
        // "t" expands to hh:nn and any longer run to hh:nn:ss.
        if (depth == 0) AppendDateTime(out, count == 1 ? kShortTimeFormat : kLongTimeFormat, p, 1);
        break;
      case 'C':
        if (depth == 0) {
          AppendDateTime(out, kShortDateFormat, p, 1);
          // Midnight values print the date alone.
          if (p.hasTime) {
            out += ' ';
            AppendDateTime(out, kLongTimeFormat, p, 1);
          }
        }
        break;
      case 'A': {
        const bool pm = p.hour >= 12;
        count = 1;
        // The output copies the format's own text: "AM/PM" at 15:00 gives "PM" and "am/pm" gives
        // "pm".
        if (MatchText(format, i, "am/pm")) {
          out.append(format.substr(i + (pm ? 3 : 0), 2));
          count = 5;
        } else if (MatchText(format, i, "a/p")) {
          out += format[i + (pm ? 2 : 0)];
          count = 3;
        } else if (MatchText(format, i, "ampm")) {
          // "ampm" always writes upper case.
          out += pm ? "PM" : "AM";
          count = 4;
        } else {
          // A lone 'a' is written as itself, and count drops to 1, so "aa" is handled one
          // character at a time.
          out += c;
        }
        break;
      }
      default:
        // Anything else ("/", ":", blanks, other letters) stands for itself.
        out.append(format.substr(i, count));
        break;
    }
    // Advances by the run length, or by the marker length set in the 'A' case.
    i += count;
  }
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  DateTimeParts p{};
  DecodeDateTime(value, p.year, p.month, p.day, p.hour, p.min, p.sec, p.msec);
  // A year of 0 from DecodeDateTime is reported as an invalid value.
  if (p.year == 0) throw EConvertError("Invalid date-time value " + FloatToStr(value));
  const TDateTime date = EncodeDate(p.year, p.month, p.day);
  // 1899-12-30 (serial 0) was a Saturday.
  const long long serial = static_cast<long long>(date);
  // Serial 0 maps to 6, Saturday. The second modulo keeps negative serials in range: serial -1
  // gives 5, Friday, and -7 gives 6.
  p.dayOfWeek = static_cast<int>(((serial + 6) % 7 + 7) % 7);
  p.hasTime = p.hour != 0 || p.min != 0 || p.sec != 0 || p.msec != 0;
  std::string out;
  // An empty format behaves as "c".
  AppendDateTime(out, format.empty() ? std::string_view("c") : format, p, 0);
  return out;
}

std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
