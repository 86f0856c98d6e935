#include "text/LibStrs.h"

#include <cmath>
#include <exception>

#include "platform/core/Exceptions.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Environment.h"
#include "platform/sys/Registry.h"
#include "platform/sys/SysUtils.h"
#include "platform/sys/TextFiles.h"

namespace {

constexpr size_t npos = std::string_view::npos;

void CheckPadWidth(int width) {
  if (width > kMaxPadWidth)
    throw EConvertError(Format("Pad width %d exceeds the limit of %d", width, kMaxPadWidth));
}

// The first character (one UTF-8 sequence) of the separator text.
std::string FirstCharacter(std::string_view text) {
  if (text.empty()) return {};
  size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return std::string(text.substr(0, n));
}

// The date part of a serial; EConvertError outside the years 1 to 9999.
void DecodeShownDate(TDateTime value, int& year, int& month, int& day) {
  if (!(value > -693594.0 && value < 2958466.0))
    throw EConvertError("Invalid date value " + FloatToStr(value));
  DecodeDate(value, year, month, day);
  if (year == 0) throw EConvertError("Invalid date value " + FloatToStr(value));
}

// Year, month and day of a shown date from its three parts in the given order.
// Orders 4 and 5 count the year from 1911.
void PartsToYmd(int order, int64_t p1, int64_t p2, int64_t p3, int64_t& y, int64_t& m,
                int64_t& d) {
  switch (order) {
    case dt_MMDDYYYY: y = p3; m = p1; d = p2; break;
    case dt_DDMMYYYY: y = p3; m = p2; d = p1; break;
    case dt_YYMMDD:
    case dt_YYYMMDD: y = p1 + 1911; m = p2; d = p3; break;
    default: y = p1; m = p2; d = p3; break;
  }
}

// Cuts three parts off the text at the separator, each trimmed and read as an
// integer (defaultValue when it is not one).
void CutThreeParts(std::string_view text, std::string_view separator, int defaultValue,
                   int64_t parts[3]) {
  std::string rest(text);
  std::string head;
  for (int i = 0; i < 3; ++i) {
    CutToken(rest, separator, head);
    parts[i] = StrToIntDef(Trim(head), defaultValue);
  }
}

int64_t PartAt(std::string_view text, size_t pos, size_t len, int defaultValue) {
  if (pos >= text.size()) return defaultValue;
  return StrToIntDef(text.substr(pos, len), defaultValue);
}

bool TryEncodeDate64(int64_t y, int64_t m, int64_t d, TDateTime& result) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  return TryEncodeDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), result);
}

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A duration "h:n:s" in seconds; false when the text is not one.
bool DurationSeconds(std::string_view text, int64_t& seconds) {
  const std::string t = TrimRight(text);
  if (t.size() < 8) return false;
  int colons = 0;
  for (char c : t) {
    if (c == ':')
      ++colons;
    else if (c < '0' || c > '9')
      return false;
  }
  if (colons != 2) return false;
  const std::vector<std::string> parts = SplitString(t, ':');
  int h = 0, n = 0, s = 0;
  if (!TryStrToInt(Trim(parts[0]), h) || !TryStrToInt(Trim(parts[1]), n) ||
      !TryStrToInt(Trim(parts[2]), s))
    return false;
  seconds = int64_t{h} * 3600 + int64_t{n} * 60 + s;
  return true;
}

// ---- RoundFloat ---------------------------------------------------------
//
// The value is rounded on its decimal text, not on its binary value: the
// 15-significant-digit text drops the representation noise of a double (the
// double nearest 2.675 lies just below it, yet its text is "2.675"), and
// rounding the digits of that text half away from zero is exact, also where
// a binary nudge is lost in the last bit (1234567.125 + 1e-12 is still
// 1234567.125).
//
// The rounding used to add 1e-12 towards the sign first, so that a result of
// arithmetic that lands a hair below a half (2.67499999999999 after a few
// operations) still rounds up. That nudge is kept, but applied to the digits
// and as a strict comparison: the tail beyond the kept digits rounds up when
// it is MORE than half a unit minus 1e-12. A decimal with at most twelve
// decimal places has a tail that is a whole multiple of 1e-12, so for it the
// test is the same as "at least half a unit": the nudge never changes such a
// decimal (0.004999999999 stays 0.00). It only acts on digits beyond the
// twelfth decimal place, which are the leftovers of binary arithmetic. When
// the rounding unit is itself 1e-12 or finer (12 digits or more) the nudge
// would move genuine digits and is left out.

struct DecimalText {
  bool negative = false;
  std::string digits;  // without point or sign
  int64_t intLen = 0;  // digits before the decimal point (may exceed digits.size())
};

DecimalText ParseDecimal(const std::string& text) {
  DecimalText dec;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    dec.negative = text[i] == '-';
    ++i;
  }
  int64_t exponent = 0;
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      dec.digits += c;
      if (!seenPoint) ++dec.intLen;
    } else if (c == '.') {
      seenPoint = true;
    } else if (c == 'E' || c == 'e') {
      exponent = StrToInt64(std::string_view(text).substr(i + 1));
      break;
    } else {
      throw EConvertError("'" + text + "' is not a decimal number");
    }
  }
  dec.intLen += exponent;
  if (dec.intLen < 0) {  // 1E-5: leading zeros after the point
    dec.digits.insert(0, static_cast<size_t>(-dec.intLen), '0');
    dec.intLen = 0;
  }
  if (dec.intLen > static_cast<int64_t>(dec.digits.size()))  // 1E20: zeros before the point
    dec.digits.append(static_cast<size_t>(dec.intLen) - dec.digits.size(), '0');
  return dec;
}

bool TailRoundsUp(const std::string& tail, int64_t digits) {
  const int64_t k = 12 - digits;  // place of 1e-12 counted from the first tail digit
  if (k <= 0) return !tail.empty() && tail[0] >= '5';
  const size_t len = static_cast<size_t>(k);
  const std::string threshold = "4" + std::string(len - 1, '9');  // half a unit - 1e-12
  std::string head = tail.substr(0, len);
  head.append(len - head.size(), '0');
  const int c = head.compare(threshold);
  return c > 0 || (c == 0 && tail.find_first_not_of('0', len) != std::string::npos);
}

}  // namespace

// ---- Text ----------------------------------------------------------------

std::string GetToken(std::string_view text, std::string_view separator, int n) {
  if (n < 1) return {};
  if (separator.empty()) return n == 1 ? std::string(text) : std::string();
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t pos = text.find(separator, start);
    if (pos == npos) return {};
    start = pos + separator.size();
  }
  const size_t end = text.find(separator, start);
  return std::string(text.substr(start, end == npos ? npos : end - start));
}

int CountTokens(std::string_view text, std::string_view separator) {
  if (text.empty()) return 0;
  if (separator.empty()) return 1;
  int count = 1;
  for (size_t pos = text.find(separator); pos != npos;
       pos = text.find(separator, pos + separator.size()))
    ++count;
  return count;
}

void CutToken(std::string& text, std::string_view separator, std::string& head) {
  const size_t pos = separator.empty() ? npos : text.find(separator);
  if (pos == npos) {
    head = std::move(text);
    text.clear();
    return;
  }
  head = text.substr(0, pos);
  text.erase(0, pos + separator.size());
}

std::string PadLeft(std::string_view text, int width, char pad) {
  CheckPadWidth(width);
  const int length = CodePageLength(text, SystemAnsiCodePage());
  if (length >= width) return std::string(text);
  return std::string(static_cast<size_t>(width - length), pad) + std::string(text);
}

std::string PadRight(std::string_view text, int width, char pad) {
  CheckPadWidth(width);
  const int length = CodePageLength(text, SystemAnsiCodePage());
  if (length >= width) return std::string(text);
  return std::string(text) + std::string(static_cast<size_t>(width - length), pad);
}

std::string ZeroPad(int width, int64_t value) {
  CheckPadWidth(width);
  // "%.0d" would write nothing at all for 0.
  return Format("%.*lld", width < 1 ? 1 : width, static_cast<long long>(value));
}

std::string ReplaceText(std::string_view text, std::string_view oldText,
                        std::string_view newText, bool trimResult) {
  std::string s(text);
  if (!oldText.empty() && !SameText(oldText, newText)) {
    if (newText.find(oldText) != npos) {
      // Replacing again would never end: one pass over the starting text.
      std::string out;
      size_t start = 0;
      for (size_t pos = s.find(oldText); pos != npos; pos = s.find(oldText, start)) {
        out.append(s, start, pos - start);
        out.append(newText);
        start = pos + oldText.size();
      }
      out.append(s, start, npos);
      s = std::move(out);
    } else {
      // A replacement can form a new occurrence with the text before it, so
      // the next search starts as far back as that could reach. Some pairs
      // keep forming new occurrences without end ("abab", "ab" -> "bbaa");
      // they are stopped once the text has grown sixteenfold (plus 64 KiB).
      constexpr size_t kMaxSteps = 10'000'000;
      const size_t maxSize = s.size() * 16 + 65536;
      size_t steps = 0;
      size_t from = 0;
      for (size_t pos = s.find(oldText); pos != npos; pos = s.find(oldText, from)) {
        s.replace(pos, oldText.size(), newText);
        if (++steps > kMaxSteps || s.size() > maxSize)
          throw EConvertError("Replacing '" + std::string(oldText) + "' by '" +
                              std::string(newText) + "' does not come to an end");
        from = pos >= oldText.size() - 1 ? pos - (oldText.size() - 1) : 0;
      }
    }
  }
  return trimResult ? Trim(s) : s;
}

bool IsLocalHost(std::string_view text) { return text == "127.0.0.1"; }

// ---- Dates and times -------------------------------------------------------

std::string DateToText(int order, std::string_view separator, TDateTime date) {
  if (date == 0 || order < dt_YYYYMMDD || order > dt_YYYMMDD) return {};
  int y = 0, m = 0, d = 0;
  DecodeShownDate(date, y, m, d);
  const std::string sepText = FirstCharacter(separator);
  const char* sep = sepText.c_str();
  switch (order) {
    case dt_YYYYMMDD: return Format("%.4d%s%.2d%s%.2d", y, sep, m, sep, d);
    case dt_MMDDYYYY: return Format("%.2d%s%.2d%s%.4d", m, sep, d, sep, y);
    case dt_DDMMYYYY: return Format("%.2d%s%.2d%s%.4d", d, sep, m, sep, y);
    case dt_YYMMDD: return Format("%.2d%s%.2d%s%.2d", y - 1911, sep, m, sep, d);
    default: return Format("%.3d%s%.2d%s%.2d", y - 1911, sep, m, sep, d);
  }
}

std::string DateTimeToText(int order, std::string_view separator, TDateTime dateTime) {
  const std::string date = DateToText(order, separator, dateTime);
  if (date.empty()) return {};
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(dateTime, h, n, s, ms);
  return date + Format(" %.2d:%.2d:%.2d:%.3d", h, n, s, ms);
}

TDateTime TextToDate(std::string_view text, int order, std::string_view separator) {
  if (Trim(text).empty()) return 0;
  int64_t p[3];
  CutThreeParts(text, separator, -1, p);
  if (p[0] <= 0 || p[1] <= 0 || p[2] <= 0 || order < dt_YYYYMMDD || order > dt_YYYMMDD)
    return 0;
  int64_t y = 0, m = 0, d = 0;
  PartsToYmd(order, p[0], p[1], p[2], y, m, d);
  TDateTime result = 0;
  return TryEncodeDate64(y, m, d, result) ? result : 0;
}

void TextToYmd(std::string_view text, int order, std::string_view separator,
               std::string& result) {
  result = "0";
  try {
    const std::string t = Trim(text);
    if (t.empty()) return;
    int64_t p[3];
    if (!separator.empty()) {
      CutThreeParts(t, separator, 0, p);
    } else {
      p[0] = PartAt(t, 0, 4, 0);
      p[1] = PartAt(t, 4, 2, 0);
      p[2] = PartAt(t, 6, 2, 0);
    }
    if (p[0] <= 0 || p[1] <= 0 || p[2] <= 0) return;
    int64_t y = 0, m = 0, d = 0;
    PartsToYmd(order, p[0], p[1], p[2], y, m, d);
    result = ZeroPad(4, y) + ZeroPad(2, m) + ZeroPad(2, d);
  } catch (const std::exception&) {
    result = "0";
  }
}

TDateTime YmdToDate(std::string_view text) {
  if (text.size() != 8) return 0;
  const int64_t y = PartAt(text, 0, 4, 0), m = PartAt(text, 4, 2, 0), d = PartAt(text, 6, 2, 0);
  if (y == 0 || m == 0 || d == 0) return 0;
  TDateTime result = 0;
  return TryEncodeDate64(y, m, d, result) ? result : 0;
}

bool IsValidYmd(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() != 8 || !AllDigits(text)) return false;
  TDateTime date = 0;
  if (!TryEncodeDate64(PartAt(text, 0, 4, 0), PartAt(text, 4, 2, 0), PartAt(text, 6, 2, 0), date))
    return false;
  return text >= "17530101" && text <= "99991231";
}

TDateTime TextToDateTime(std::string_view text) {
  const int64_t y = PartAt(text, 0, 4, 0), m = PartAt(text, 4, 2, 0), d = PartAt(text, 6, 2, 0);
  const int64_t h = PartAt(text, 8, 2, 0), n = PartAt(text, 10, 2, 0),
                s = PartAt(text, 12, 2, 0), ms = PartAt(text, 14, 3, 0);
  TDateTime time = 0;
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999 ||
      !TryEncodeTime(static_cast<int>(h), static_cast<int>(n), static_cast<int>(s),
                     static_cast<int>(ms), time))
    return 0;
  if (y == 0 || m == 0 || d == 0) return time;
  TDateTime date = 0;
  if (!TryEncodeDate64(y, m, d, date)) return 0;
  // Before the epoch the serial is negative and its fraction still counts
  // forward from midnight.
  return date >= 0 ? date + time : date - time;
}

std::string SecondsToText(int64_t seconds) {
  if (seconds == 0) return "0000:00:00";
  const uint64_t a = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  return Format("%s%.4llu:%.2llu:%.2llu", seconds < 0 ? "-" : "",
                static_cast<unsigned long long>(a / 3600),
                static_cast<unsigned long long>(a / 60 % 60),
                static_cast<unsigned long long>(a % 60));
}

Variant AddDurations(std::string_view first, std::string_view second, int sign) {
  int64_t a = 0, b = 0;
  if ((sign != 1 && sign != -1) || !DurationSeconds(first, a) || !DurationSeconds(second, b))
    return Variant::ArrayOf({Variant(int64_t{0}), Variant("000:00:00")});
  const int64_t total = a + sign * b;
  return Variant::ArrayOf({Variant(total), Variant(SecondsToText(total))});
}

// ---- Numbers ---------------------------------------------------------------

double RoundFloat(double value, int digits) {
  if (!std::isfinite(value)) return value;
  const std::string text = FloatToStr(value);
  DecimalText dec = ParseDecimal(text);
  const int64_t length = static_cast<int64_t>(dec.digits.size());
  int64_t keep = dec.intLen + digits;  // digits kept in front of the rounding place
  if (keep >= length) {
    const double exact = StrToFloat(text);
    return exact == 0 ? 0.0 : exact;
  }
  // The whole value lies below half a rounding unit.
  if (keep < 0) return 0.0;

  std::string kept = dec.digits.substr(0, static_cast<size_t>(keep));
  int64_t intLen = dec.intLen;
  if (TailRoundsUp(dec.digits.substr(static_cast<size_t>(keep)), digits)) {
    int64_t i = keep - 1;
    for (; i >= 0 && kept[static_cast<size_t>(i)] == '9'; --i) kept[static_cast<size_t>(i)] = '0';
    if (i >= 0) {
      ++kept[static_cast<size_t>(i)];
    } else {
      kept.insert(0, 1, '1');
      ++intLen;
    }
  }
  if (static_cast<int64_t>(kept.size()) < intLen)  // rounded to tens, hundreds, ...
    kept.append(static_cast<size_t>(intLen) - kept.size(), '0');
  if (kept.find_first_not_of('0') == std::string::npos) return 0.0;  // never -0

  std::string out = dec.negative ? "-" : "";
  out += intLen > 0 ? kept.substr(0, static_cast<size_t>(intLen)) : std::string("0");
  if (static_cast<int64_t>(kept.size()) > intLen)
    out += "." + kept.substr(static_cast<size_t>(intLen));
  return StrToFloat(out);
}

int CompareFloat(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) throw EConvertError("CompareFloat: not a number");
  const double a = std::isfinite(x) ? StrToFloat(FloatToStr(x)) : x;
  const double b = std::isfinite(y) ? StrToFloat(FloatToStr(y)) : y;
  if (a == b || std::fabs(a - b) < 1e-10) return 0;
  return a < b ? -1 : 1;
}

// ---- Variants --------------------------------------------------------------

Variant IfThenVar(bool flag, const Variant& a, const Variant& b) { return flag ? a : b; }

bool VarIsBlank(const Variant& value) { return value.IsEmpty() || value.IsNull(); }

// ---- Code pages ------------------------------------------------------------

namespace {

int EffectiveCodePage(int codePage) {
  return IsSupportedCodePage(codePage) ? codePage : SystemAnsiCodePage();
}

using TextConverter = std::string (*)(std::string_view, int);

constexpr int kMaxArrayNesting = 64;

Variant ConvertTexts(const Variant& value, TextConverter convert, int codePage, int depth) {
  if (value.IsText()) return Variant(convert(value.AsString(), codePage));
  if (!value.IsArray()) return value;
  if (depth >= kMaxArrayNesting) throw EVariantError("Variant arrays are nested too deeply");
  Variant out = value;
  if (value.DimCount() == 1) {
    for (int i = value.LowBound(1); i <= value.HighBound(1); ++i) {
      const Variant& element = value.At(i);
      if (element.IsText() || element.IsArray())
        out.At(i) = ConvertTexts(element, convert, codePage, depth + 1);
    }
  } else if (value.DimCount() == 2) {
    for (int i = value.LowBound(1); i <= value.HighBound(1); ++i)
      for (int j = value.LowBound(2); j <= value.HighBound(2); ++j)
        if (value.At(i, j).IsText()) out.At(i, j) = convert(value.At(i, j).AsString(), codePage);
  }
  return out;
}

void ConvertVariant(const Variant& value, TextConverter convert, int codePage, Variant& result,
                    const char* logPrefix) {
  if (VarIsBlank(value)) {
    result = value;
    return;
  }
  try {
    result = ConvertTexts(value, convert, codePage, 0);
  } catch (const std::exception& e) {
    WriteAlertLog("libstrs", std::string(logPrefix) + e.what(), "D");
    result = value;
  }
}

}  // namespace

std::string WideToAnsi(std::string_view wide, int codePage) {
  if (wide.empty()) return {};
  return EncodeCodePage(wide, EffectiveCodePage(codePage));
}

std::string AnsiToWide(std::string_view ansi, int codePage) {
  if (ansi.empty()) return {};
  return DecodeCodePage(ansi, EffectiveCodePage(codePage));
}

void VarWideToAnsi(const Variant& value, int codePage, Variant& result) {
  ConvertVariant(value, WideToAnsi, codePage, result, "LINE[2735] ");
}

void VarAnsiToWide(const Variant& value, int codePage, Variant& result) {
  ConvertVariant(value, AnsiToWide, codePage, result, "LINE[115] ");
}

// ---- Captions, framework path, alert log ------------------------------------

std::string ButtonCaption(std::string_view buttonName) {
  static const struct {
    const char* name;
    const char* caption;
  } kCaptions[] = {
      {"Yes", "是(&Y)"},        {"No", "否(&N)"},         {"OK", "确定"},
      {"Cancel", "取消"},       {"Abort", "中断(&A)"},    {"Retry", "重试(&R)"},
      {"Ignore", "忽略(&I)"},   {"All", "全部(&A)"},      {"NoToAll", "全否(&o)"},
      {"YesToAll", "全是(&A)"}, {"Help", "帮助(&H)"},
  };
  for (const auto& entry : kCaptions)
    if (buttonName == entry.name) return entry.caption;
  return std::string(buttonName);
}

std::string GetFrameworkPath() {
  TRegistry registry;
  registry.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
  if (!registry.OpenKeyReadOnly("Software\\VXT\\Corvane")) return {};
  std::string path = registry.ReadString("ClientPath");
  if (path.empty()) path = registry.ReadString("ServerPath");
  registry.CloseKey();
  return path;
}

namespace {

// A log name must name a file inside the log folder.
bool IsSafeLogName(std::string_view name) {
  if (name.find("..") != npos) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < ' ') return false;
  return true;
}

}  // namespace

bool WriteAlertLog(std::string_view name, std::string_view text, std::string_view period) {
  try {
    if (!IsSafeLogName(name)) return false;
    std::string folder = GetFrameworkPath();
    if (folder.empty()) folder = ExecutableFolder();
    folder = IncludeTrailingPathDelimiter(folder) + "Log";
    if (!DirectoryExists(folder) && !ForceDirectories(folder)) return false;

    const TDateTime now = Now();
    const char* stampFormat = period == "M" ? "yyyymm" : period == "Y" ? "yyyy" : "yyyymmdd";
    std::string fileName = folder + PathDelim + "Alert_" + std::string(name) + "_" +
                           FormatDateTime(stampFormat, now);
    if (name.find('.') == npos) fileName += ".log";
    return AppendLogLine(fileName, "[" + FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", now) + "] " +
                                       std::string(text));
  } catch (...) {
    return false;
  }
}
