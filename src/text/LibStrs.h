#pragma once
// LibStrs: the framework's text utilities. Tokens and padding, dates in the
// five date orders, durations, rounding and comparison of numbers, code-page
// conversion of texts and variant arrays, message-box button captions and the
// alert log. Free functions without state.
//
// Texts are UTF-8. "Ansi" texts (WideToAnsi's result, AnsiToWide's argument)
// are bytes in a code page and exist only at the edges that need them.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/DateUtils.h"
#include "platform/variant/Variant.h"

// How a date is shown and read. Orders 4 and 5 count years from 1911 (year 1
// is 1912). dt_NoneCare is not handled by the date functions below.
enum TDateType {
  dt_NoneCare = 0,
  dt_YYYYMMDD = 1,  // year, month, day
  dt_MMDDYYYY = 2,  // month, day, year
  dt_DDMMYYYY = 3,  // day, month, year
  dt_YYMMDD = 4,    // year - 1911 (at least two digits), month, day
  dt_YYYMMDD = 5,   // year - 1911 (at least three digits), month, day
};

// ---- Text --------------------------------------------------------------

// The n-th part (from 1) of the text cut at the separator; empty when there
// are fewer than n parts or n < 1. The last part runs to the end of the text.
// An empty separator cuts nothing: the whole text is the only part.
std::string GetToken(std::string_view text, std::string_view separator, int n);
// Occurrences of the separator plus 1; 0 for an empty text.
int CountTokens(std::string_view text, std::string_view separator);
// head = the text before the first separator, text = what follows it. Without
// a separator in the text, head is the whole text and text becomes empty.
void CutToken(std::string& text, std::string_view separator, std::string& head);

// Longest width the padding functions accept; a wider one is refused with
// EConvertError rather than building a text of any size.
constexpr int kMaxPadWidth = 65536;

// Pads before (PadLeft) or after (PadRight) the text until it is width
// characters long, counted as bytes in the system code page the way the
// database counts them; a text as long or longer comes back unchanged.
std::string PadLeft(std::string_view text, int width, char pad = ' ');
std::string PadRight(std::string_view text, int width, char pad = ' ');
// The number with at least width digits, zero-filled ("%.*d"): ZeroPad(3, 7)
// is "007", ZeroPad(3, -7) is "-007". A width below 1 adds nothing.
std::string ZeroPad(int width, int64_t value);

// Replaces the first occurrence of oldText (case-sensitive) by newText again
// and again until none is left. When newText contains oldText, each
// occurrence in the starting text is replaced once, left to right. Texts that
// differ only in letter case, and an empty oldText, leave the text unchanged.
// The result is trimmed when trimResult is set.
std::string ReplaceText(std::string_view text, std::string_view oldText,
                        std::string_view newText, bool trimResult);

// True exactly for "127.0.0.1".
bool IsLocalHost(std::string_view text);

// ---- Dates and times ---------------------------------------------------

// The date in the given order (1 to 5); the separator is the first character
// of separator (none when empty). 0 gives "", as does an order outside 1..5.
// EConvertError for a value outside the years 1 to 9999.
std::string DateToText(int order, std::string_view separator, TDateTime date);
// As DateToText, followed by " hh:nn:ss:zzz".
std::string DateTimeToText(int order, std::string_view separator, TDateTime dateTime);

// Reads a shown date: three parts cut at the separator. 0 when the text is
// empty, a part is not a positive number, the order is not 1 to 5 or the date
// does not exist (2024/02/30 is refused, not carried into March).
TDateTime TextToDate(std::string_view text, int order, std::string_view separator);
// A shown date as stored text "YYYYMMDD"; "0" when it cannot. Without a
// separator the parts are taken by position (1-4, 5-6, 7-8). Month and day
// are not range-tested (IsValidYmd does that); orders other than 2 to 5 are
// read as order 1.
void TextToYmd(std::string_view text, int order, std::string_view separator,
               std::string& result);
// Stored text of exactly eight characters to a date; 0 when it cannot.
TDateTime YmdToDate(std::string_view text);
// True for "" and for exactly eight digits forming an existing date from
// "17530101" to "99991231".
bool IsValidYmd(std::string_view text);
// Reads YYYYMMDDhhnnsszzz by position; a missing or unreadable part is 0.
// The date counts only when year, month and day are all non-zero. 0 when
// the date or the time does not exist.
TDateTime TextToDateTime(std::string_view text);

// "hhhh:nn:ss" with at least four hour digits, "-" before a negative value.
std::string SecondsToText(int64_t seconds);
// [total seconds, SecondsToText(total)] for first + sign * second; both
// durations must be "h:n:s" texts of digits at least eight characters long and
// sign 1 or -1, otherwise [0, "000:00:00"].
Variant AddDurations(std::string_view first, std::string_view second, int sign);

// ---- Numbers -----------------------------------------------------------

// Rounds half away from zero to the given number of decimal digits (a
// negative count rounds to tens, hundreds, ...), on the decimal digits of the
// value's 15-digit text, so 2.675 gives 2.68 and 1234567.125 gives 1234567.13.
// Never answers -0.
double RoundFloat(double value, int digits);
// 0 when x and y (each read back from its 15-digit text) differ by less than
// 1e-10, -1 when x is smaller, 1 when it is larger.
int CompareFloat(double x, double y);

// ---- Variants ----------------------------------------------------------

Variant IfThenVar(bool flag, const Variant& a, const Variant& b);
// True for the empty and the null variant.
bool VarIsBlank(const Variant& value);

// ---- Code pages --------------------------------------------------------

// UTF-8 text to bytes in the code page; a code page the system does not know
// falls back to the system ANSI code page. A character the code page cannot
// hold raises EConvertError.
std::string WideToAnsi(std::string_view wide, int codePage);
// Bytes in the code page to UTF-8, with the same fall-back. Bytes that are not
// valid in the code page raise EConvertError.
std::string AnsiToWide(std::string_view ansi, int codePage);
// Converts a text, or the texts of an array (a 1-D array's nested arrays
// too, a 2-D array's text elements), with WideToAnsi / AnsiToWide. Empty and
// Null stay as they are. On any error the error goes to the alert log
// "libstrs" and result is the unconverted copy of value.
void VarWideToAnsi(const Variant& value, int codePage, Variant& result);
void VarAnsiToWide(const Variant& value, int codePage, Variant& result);

// ---- Captions, framework path, alert log --------------------------------

// The Chinese caption of a standard message-box button ("Yes", "No", "OK",
// "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help");
// any other name comes back unchanged.
std::string ButtonCaption(std::string_view buttonName);

// "ClientPath" of HKEY_LOCAL_MACHINE\Software\VXT\Corvane, or "ServerPath"
// when that is empty; "" when neither is there.
std::string GetFrameworkPath();

// Appends "[yyyy/mm/dd hh:nn:ss:zzz] text" to <framework path or executable
// folder>/Log/Alert_<name>_<stamp>[.log]. The stamp is yyyymmdd for period
// "D", yyyymm for "M", yyyy for "Y" and yyyymmdd for anything else; ".log" is
// left off when the name contains ".". A name that could leave the log folder
// (containing "/", "\", ".." or a control character) is refused. False when
// refused or when the file cannot be written; never raises.
bool WriteAlertLog(std::string_view name, std::string_view text, std::string_view period);
