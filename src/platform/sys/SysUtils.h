#pragma once
// The class library's text and number routines, locale-independent: numbers
// are always read and written in the invariant form ('.' as decimal point).

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/DateUtils.h"

// Remove every character up to the blank (code <= 32) at either end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// The text in single quotes, quotes inside doubled: O'Neil -> 'O''Neil'.
std::string QuotedStr(std::string_view s);

// ASCII letters only, as the class library's UpperCase/LowerCase.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);  // <0, 0, >0, ASCII case folded
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Position (0-based) of the first occurrence; std::string::npos when none.
size_t PosText(std::string_view sub, std::string_view s);

std::string IntToStr(int64_t value);
// Decimal integers with optional sign and surrounding blanks, and "$" hex.
// StrToInt raises EConvertError for anything else or an out-of-range value.
int StrToInt(std::string_view s);
int StrToIntDef(std::string_view s, int defaultValue);
bool TryStrToInt(std::string_view s, int& value);
int64_t StrToInt64(std::string_view s);
int64_t StrToInt64Def(std::string_view s, int64_t defaultValue);
bool TryStrToInt64(std::string_view s, int64_t& value);

// Invariant form, surrounding blanks allowed; exponent allowed.
double StrToFloat(std::string_view s);  // EConvertError when not a number
double StrToFloatDef(std::string_view s, double defaultValue);
bool TryStrToFloat(std::string_view s, double& value);
// The shortest text that reads back as the same double ("0.1", "1E20", "-3").
std::string FloatToStr(double value);

// The class library's number format: "0", "#", ".", ",", "E+"/"E-" exponents,
// quoted literal text, and up to three sections "positive;negative;zero".
// Rounds half away from zero on the decimal digits.
std::string FormatFloat(std::string_view format, double value);

// The class library's date-time format: yyyy yy mm m dd d hh h nn n ss s zzz
// z, ampm, "/" and ":" (written as themselves), quoted literal text, "c"
// (short date and long time), "ddddd"/"tt" forms are not needed here.
std::string FormatDateTime(std::string_view format, TDateTime value);
// The short date-time form used for time stamps: "yyyy/mm/dd hh:nn:ss".
std::string DateTimeToStr(TDateTime value);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Splits at every occurrence of the separator (an empty text gives one empty part).
std::vector<std::string> SplitString(std::string_view s, char separator);
