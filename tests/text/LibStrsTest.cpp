/*
 * Unit tests for the LibStrs helpers: token splitting, padding, text replacement, date and
 * duration formatting and parsing, rounding and float comparison, Variant helpers, button
 * captions, the alert log and code-page conversion. Most tests run a table of cases through one
 * function and print the inputs when a case fails. The LibStrsFiles fixture points the
 * PMV21_REGISTRY variable at a registry file inside a temporary folder, sets an ANSI code page and
 * fixes the clock. That makes the framework path, the log folder, the log file names and the time
 * stamps predictable. The conversion tests that write errors to the log run under that fixture and
 * read the log back from its folder.
 */
#include "text/LibStrs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "platform/core/Exceptions.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/SysUtils.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Shorthand for EncodeDate, used for inputs and expected values alike.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// ---- Text -----------------------------------------------------------------

TEST(LibStrsTokens, GetToken) {
  struct Case {
    const char* text;
    const char* sep;
    int n;
    const char* expected;
  } cases[] = {
      {"a;b;c", ";", 1, "a"},    {"a;b;c", ";", 3, "c"},   {"a;b;c", ";", 4, ""},
      {"a;", ";", 2, ""},        {"a;b;c", ";", 0, ""},    {"a;b;c", ";", -1, ""},
      {"a::b::c", "::", 2, "b"}, {"", ";", 1, ""},         {"abc", "", 1, "abc"},
      {"abc", "", 2, ""},        {";x", ";", 1, ""},       {"单价;数量", ";", 2, "数量"},
  };
  // Tokens count from 1. A number of 0, a negative number or one past the last token gives an
  // empty string. An empty separator makes the whole text token 1, so "abc" with "" gives "abc"
  // for 1 and "" for 2.
  for (const Case& c : cases)
    EXPECT_EQ(GetToken(c.text, c.sep, c.n), c.expected) << c.text << " " << c.sep << " " << c.n;
}

TEST(LibStrsTokens, CountTokens) {
  struct Case {
    const char* text;
    const char* sep;
    int expected;
  } cases[] = {
      {"10:20:30", ":", 3}, {"", ":", 0}, {"abc", ":", 1}, {":", ":", 2},
      {"a::b", "::", 2},    {"abc", "", 1}, {"a;;", ";", 3},
  };
  // Empty text has no tokens, but every separator adds one, so ":" counts 2 and "a;;" counts 3. A
  // separator of several characters, like "::", is matched as a whole.
  for (const Case& c : cases) EXPECT_EQ(CountTokens(c.text, c.sep), c.expected) << c.text;
}

TEST(LibStrsTokens, CutToken) {
  struct Case {
    const char* text;
    const char* sep;
    const char* head;
    const char* rest;
  } cases[] = {
      {"a;b;c", ";", "a", "b;c"}, {"abc", ";", "abc", ""}, {";b", ";", "", "b"},
      {"a::b", "::", "a", "b"},   {"abc", "", "abc", ""},  {"", ";", "", ""},
  };
  for (const Case& c : cases) {
    // head starts as "old", so each case proves CutToken overwrites it, with "" when the text
    // starts with the separator.
    std::string text = c.text, head = "old";
    CutToken(text, c.sep, head);
    EXPECT_EQ(head, c.head) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(LibStrsPadding, PadLeftAndRight) {
  // The width is a minimum: longer text comes back unchanged and a negative width pads nothing.
  // Widths above kMaxPadWidth, up to INT_MAX, throw EConvertError.
  EXPECT_EQ(PadLeft("7", 2, '0'), "07");
  EXPECT_EQ(PadLeft("7", 3), "  7");
  EXPECT_EQ(PadRight("7", 3, '*'), "7**");
  EXPECT_EQ(PadLeft("12345", 2, '0'), "12345");
  EXPECT_EQ(PadRight("12345", 5, '0'), "12345");
  EXPECT_EQ(PadLeft("7", -4, '0'), "7");
  EXPECT_EQ(PadLeft("", 2, '0'), "00");
  EXPECT_THROW(PadLeft("7", kMaxPadWidth + 1, '0'), EConvertError);
  EXPECT_THROW(PadRight("7", INT_MAX, '0'), EConvertError);
}

TEST(LibStrsPadding, WidthCountsCodePageBytes) {
  // Under code page 936 the width counts encoded bytes, not characters. Two characters take four
  // bytes, so width 6 adds two stars and width 4 adds none.
  ScopedAnsiCodePage gbk(936);
  EXPECT_EQ(PadLeft("成本", 6, '*'), "**成本");  // four bytes in GBK
  EXPECT_EQ(PadRight("成本", 4, '*'), "成本");
}

TEST(LibStrsPadding, ZeroPad) {
  struct Case {
    int width;
    int64_t value;
    const char* expected;
  } cases[] = {
      {4, 7, "0007"},   {2, 12, "12"},      {2, 123, "123"},  {3, -7, "-007"},
      {0, 0, "0"},      {-5, 0, "0"},       {-5, 42, "42"},   {1, 0, "0"},
      {4, INT64_MIN, "-9223372036854775808"},
  };
  // The width covers the digits only, with the minus sign in front, so -7 at width 3 gives "-007".
  // A width of 0 or below leaves the number as it is, INT64_MIN prints all its digits, and a width
  // of INT_MAX throws.
  for (const Case& c : cases)
    EXPECT_EQ(ZeroPad(c.width, c.value), c.expected) << c.width << " " << c.value;
  EXPECT_THROW(ZeroPad(INT_MAX, 1), EConvertError);
}

TEST(LibStrsText, ReplaceText) {
  struct Case {
    const char* text;
    const char* oldText;
    const char* newText;
    bool trim;
    const char* expected;
  } cases[] = {
      {"a-b-c", "-", "+", false, "a+b+c"},
      {"aaab", "ab", "b", false, "b"},            // replaced again until none is left
      {"a.b.c", ".", "..", false, "a..b..c"},     // new holds old: each replaced once
      {"x$$T", "$$", "db..$$", false, "xdb..$$T"},
      {"ABC", "B", "b", false, "ABC"},            // differ only in case: unchanged
      {"aBc", "b", "x", false, "aBc"},            // old is matched with regard to case
      {"  a-b  ", "-", "+", true, "a+b"},
      {"  a-b  ", "-", "+", false, "  a+b  "},
      {" abc ", "", "x", true, "abc"},            // empty old: unchanged (no endless loop)
      {"abc", "", "", false, "abc"},
      {"成本价", "本", "", false, "成价"},
  };
  // Replacement repeats while old still occurs, so "aaab" shrinks through "aab" and "ab" to "b".
  // When new contains old, as with "." to "..", each original match is replaced once. trim strips
  // the blanks at both ends.
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceText(c.text, c.oldText, c.newText, c.trim), c.expected)
        << c.text << " " << c.oldText << " " << c.newText;
}

TEST(LibStrsText, ReplacementThatNeverEndsIsRefused) {
  // Each "ab" -> "bbaa" forms a new "ab" with the text before it.
  EXPECT_THROW(ReplaceText("abab", "ab", "bbaa", false), EConvertError);
}

TEST(LibStrsText, IsLocalHost) {
  EXPECT_TRUE(IsLocalHost("127.0.0.1"));
  EXPECT_FALSE(IsLocalHost("localhost"));
  EXPECT_FALSE(IsLocalHost(" 127.0.0.1"));
  EXPECT_FALSE(IsLocalHost("127.0.0.10"));
  EXPECT_FALSE(IsLocalHost(""));
}

// ---- Dates ----------------------------------------------------------------

struct ShownDate {
  int order;
  const char* sep;
  int y, m, d;
  const char* text;
};

// Each row is used in both directions, by DateToText and by TextToDate, so the two stay inverse on
// these values. The two short-year orders count years from 1911: 2024 shows as 113 and 1912 as 01.
// YY keeps at least two digits and YYY three. The years 1753, 9999 and 1 test the ends of the
// range.
const ShownDate kShownDates[] = {
    {dt_YYYYMMDD, "/", 2024, 3, 5, "2024/03/05"},  {dt_MMDDYYYY, "-", 2024, 3, 5, "03-05-2024"},
    {dt_DDMMYYYY, ".", 2024, 3, 5, "05.03.2024"},  {dt_YYMMDD, "/", 2024, 3, 5, "113/03/05"},
    {dt_YYYMMDD, ".", 2024, 3, 5, "113.03.05"},    {dt_YYMMDD, "/", 1912, 1, 1, "01/01/01"},
    {dt_YYYMMDD, "/", 1912, 1, 1, "001/01/01"},    {dt_YYMMDD, "/", 1920, 12, 31, "09/12/31"},
    {dt_YYYMMDD, "-", 2011, 10, 9, "100-10-09"},   {dt_YYYYMMDD, "/", 1753, 1, 1, "1753/01/01"},
    {dt_DDMMYYYY, "/", 9999, 12, 31, "31/12/9999"}, {dt_MMDDYYYY, "/", 1, 1, 1, "01/01/0001"},
};

TEST(LibStrsDates, DateToTextInEveryOrder) {
  for (const ShownDate& c : kShownDates)
    EXPECT_EQ(DateToText(c.order, c.sep, D(c.y, c.m, c.d)), c.text) << c.text;
}

TEST(LibStrsDates, TextToDateInEveryOrder) {
  for (const ShownDate& c : kShownDates)
    EXPECT_EQ(TextToDate(c.text, c.order, c.sep), D(c.y, c.m, c.d)) << c.text;
}

TEST(LibStrsDates, DateToTextSeparatorAndBlanks) {
  const TDateTime date = D(2024, 3, 5);
  // Only the first character of the separator is used, and a multibyte one like 年 is used whole. A
  // zero date, dt_NoneCare or an unknown order such as 6 gives "". A value far outside the
  // calendar, or NaN, throws.
  EXPECT_EQ(DateToText(dt_YYYYMMDD, "", date), "20240305");
  EXPECT_EQ(DateToText(dt_YYYYMMDD, "-/", date), "2024-03-05");  // first character only
  EXPECT_EQ(DateToText(dt_YYYYMMDD, "年月", date), "2024年03年05");
  EXPECT_EQ(DateToText(dt_YYYYMMDD, "/", 0), "");
  EXPECT_EQ(DateToText(dt_NoneCare, "/", date), "");
  EXPECT_EQ(DateToText(6, "/", date), "");
  EXPECT_THROW(DateToText(dt_YYYYMMDD, "/", 1e12), EConvertError);
  EXPECT_THROW(DateToText(dt_YYYYMMDD, "/", std::nan("")), EConvertError);
}

TEST(LibStrsDates, DateTimeToText) {
  // The 78 milliseconds print as three digits, ":078", after the seconds.
  const TDateTime value = D(2024, 3, 5) + EncodeTime(13, 4, 5, 78);
  struct Case {
    int order;
    const char* expected;
  } cases[] = {
      {dt_YYYYMMDD, "2024/03/05 13:04:05:078"}, {dt_MMDDYYYY, "03/05/2024 13:04:05:078"},
      {dt_DDMMYYYY, "05/03/2024 13:04:05:078"}, {dt_YYMMDD, "113/03/05 13:04:05:078"},
      {dt_YYYMMDD, "113/03/05 13:04:05:078"},
  };
  // In date-time text both short-year orders print 2024 as 113.
  for (const Case& c : cases) EXPECT_EQ(DateTimeToText(c.order, "/", value), c.expected);
  EXPECT_EQ(DateTimeToText(dt_YYYYMMDD, "/", 0), "");
  // A date with no time part still shows "00:00:00:000", while 0 gives "".
  EXPECT_EQ(DateTimeToText(dt_YYYYMMDD, "-", D(2024, 3, 5)), "2024-03-05 00:00:00:000");
}

TEST(LibStrsDates, TextToDateRefusesWhatIsNoDate) {
  struct Case {
    const char* text;
    int order;
    const char* sep;
  } cases[] = {
      {"2024/02/30", dt_YYYYMMDD, "/"},  // no rolling over into March
      {"2023/02/29", dt_YYYYMMDD, "/"},  {"2024/04/31", dt_YYYYMMDD, "/"},
      {"2024/13/01", dt_YYYYMMDD, "/"},  {"2024/03", dt_YYYYMMDD, "/"},
      {"2024/x/05", dt_YYYYMMDD, "/"},
      {"2024/0/05", dt_YYYYMMDD, "/"},   {"-2024/03/05", dt_YYYYMMDD, "/"},
      {"0/03/05", dt_YYMMDD, "/"},       {"8089/01/01", dt_YYMMDD, "/"},
      {"10000/01/01", dt_YYYYMMDD, "/"}, {"2024/03/05", dt_NoneCare, "/"},
      {"2024/03/05", 6, "/"},            {"2024-03-05", dt_YYYYMMDD, "/"},
      {"", dt_YYYYMMDD, "/"},            {"   ", dt_YYYYMMDD, "/"},
      {"20240305", dt_YYYYMMDD, ""},     {"99999999999/1/1", dt_YYYYMMDD, "/"},
  };
  // Each refused text gives 0, not an exception. Impossible days are not rolled into the next
  // month, a YY year of 0 is refused, and a YY year of 8089 would be 8089 + 1911 = 10000. A
  // separator that differs from the given one, or an empty separator, fails.
  for (const Case& c : cases) EXPECT_EQ(TextToDate(c.text, c.order, c.sep), 0) << c.text;
  // Blanks around each part are allowed.
  EXPECT_EQ(TextToDate(" 2024 / 3 / 5 ", dt_YYYYMMDD, "/"), D(2024, 3, 5));
  EXPECT_EQ(TextToDate("2024/02/29", dt_YYYYMMDD, "/"), D(2024, 2, 29));
}

TEST(LibStrsDates, TextToYmd) {
  struct Case {
    const char* text;
    int order;
    const char* sep;
    const char* expected;
  } cases[] = {
      {"113/3/5", dt_YYYMMDD, "/", "20240305"},  {"13/3/5", dt_YYMMDD, "/", "19240305"},
      {"20240305", dt_YYYYMMDD, "", "20240305"}, {" 20240305 ", dt_YYYYMMDD, "", "20240305"},
      {"2024/3/5", dt_YYYYMMDD, "/", "20240305"}, {"3/5/2024", dt_MMDDYYYY, "/", "20240305"},
      {"5-3-2024", dt_DDMMYYYY, "-", "20240305"}, {"2024/3/5", 9, "/", "20240305"},
      {"2024/13/45", dt_YYYYMMDD, "/", "20241345"},  // not range-tested here
      {"", dt_YYYYMMDD, "/", "0"},               {"2024/0/5", dt_YYYYMMDD, "/", "0"},
      {"2024/3", dt_YYYYMMDD, "/", "0"},         {"abc", dt_YYYYMMDD, "/", "0"},
      {"2024", dt_YYYYMMDD, "", "0"},            {"2024ab05", dt_YYYYMMDD, "", "0"},
  };
  for (const Case& c : cases) {
    // result starts as "junk", so each case proves TextToYmd overwrites it, with "0" on failure.
    // Short years add 1911, so "13/3/5" gives 19240305. An unknown order such as 9 reads like
    // YYYYMMDD. Month and day are checked only for zero, not for range, so 2024/13/45 passes
    // through.
    std::string result = "junk";
    TextToYmd(c.text, c.order, c.sep, result);
    EXPECT_EQ(result, c.expected) << c.text << " order " << c.order;
  }
}

TEST(LibStrsDates, YmdToDate) {
  struct Case {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"20240305", D(2024, 3, 5)}, {"00010101", D(1, 1, 1)}, {"99991231", D(9999, 12, 31)},
      {"17521231", D(1752, 12, 31)}, {"20240230", 0}, {"00000101", 0}, {"20240005", 0},
      {"20240300", 0}, {"2024031", 0}, {"202403051", 0}, {"2024ab05", 0}, {"", 0},
  };
  // Accepts exactly eight digits that form a real date from 00010101 to 99991231. A zero year,
  // month or day, a seventh or ninth digit, letters or empty text give 0.
  for (const Case& c : cases) EXPECT_EQ(YmdToDate(c.text), c.expected) << c.text;
}

TEST(LibStrsDates, IsValidYmd) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"", true},          {"17530101", true},   {"99991231", true},  {"20240229", true},
      {"17521231", false}, {"20240230", false},  {"20230229", false}, {"20241301", false},
      {"2024022", false},  {"202402290", false}, {"2024-2-1", false}, {" 2024021", false},
      {"+2024021", false}, {"00000000", false},
  };
  // The range starts at 17530101, so 17521231 fails here even though YmdToDate accepts it. Empty
  // text counts as valid, while blanks or a sign within the eight characters do not.
  for (const Case& c : cases) EXPECT_EQ(IsValidYmd(c.text), c.expected) << c.text;
}

TEST(LibStrsDates, TextToDateTime) {
  struct Case {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"20240305130405678", D(2024, 3, 5) + EncodeTime(13, 4, 5, 678)},
      {"20240305", D(2024, 3, 5)},
      {"2024030513", D(2024, 3, 5) + EncodeTime(13, 0, 0, 0)},
      {"20240305xx04", D(2024, 3, 5) + EncodeTime(0, 4, 0, 0)},  // unreadable hour is 0
      {"00000000130405000", EncodeTime(13, 4, 5, 0)},           // only the time
      {"20240005120000000", EncodeTime(12, 0, 0, 0)},
      {"20241305120000000", 0},  // no such month
      {"20240230120000000", 0},
      {"20240305250000000", 0},  // no such hour
      {"20240305126000000", 0},
      {"", 0},
  };
  // The text is read as YYYYMMDD followed by HH, NN, SS and three millisecond digits, and missing
  // parts count as 0. An all-zero date or a month of 00 leaves only the time. An impossible month,
  // day, hour or minute gives 0 for the whole value.
  for (const Case& c : cases) EXPECT_EQ(TextToDateTime(c.text), c.expected) << c.text;

  // Before the epoch the time still counts forward from midnight.
  int y, m, d, h, n, s, ms;
  // The result is decoded into fields, so the check is on the calendar values 1753-01-01 12:00.
  DecodeDateTime(TextToDateTime("17530101120000000"), y, m, d, h, n, s, ms);
  EXPECT_EQ(Format("%d-%d-%d %d:%d", y, m, d, h, n), "1753-1-1 12:0");
}

TEST(LibStrsDurations, SecondsToText) {
  struct Case {
    int64_t seconds;
    const char* expected;
  } cases[] = {
      {0, "0000:00:00"},       {59, "0000:00:59"},          {3661, "0001:01:01"},
      {-3661, "-0001:01:01"},  {360000, "0100:00:00"},      {36000000, "10000:00:00"},
      {-1, "-0000:00:01"},     {INT64_MIN, "-2562047788015215:30:08"},
  };
  // Hours take at least four digits and grow beyond that, and a minus sign precedes negative
  // durations. INT64_MIN is printed without overflow: 9223372036854775808 s is 2562047788015215 h,
  // 30 min and 8 s.
  for (const Case& c : cases) EXPECT_EQ(SecondsToText(c.seconds), c.expected) << c.seconds;
}

TEST(LibStrsDurations, AddDurations) {
  struct Case {
    const char* first;
    const char* second;
    int sign;
    int64_t total;
    const char* text;
  } cases[] = {
      {"001:00:00", "000:30:00", -1, 1800, "0000:30:00"},
      {"001:00:00", "000:30:00", 1, 5400, "0001:30:00"},
      {"000:30:00", "001:00:00", -1, -1800, "-0000:30:00"},
      {"0012:05:09", "0000:00:00", 1, 43509, "0012:05:09"},
      {"00001:75:90", "00:00:00", 1, 8190, "0002:16:30"},
      {"001:00:00  ", "000:30:00", 1, 5400, "0001:30:00"},  // trailing blanks are fine
      {"0000:00:00", "0000:00:00", 1, 0, "0000:00:00"},
      // invalid inputs or sign
      {"1:00:00", "000:30:00", 1, 0, "000:00:00"},          // too short
      {" 01:00:00", "000:30:00", 1, 0, "000:00:00"},        // leading blank
      {"001:00:00:00", "000:30:00", 1, 0, "000:00:00"},     // three colons
      {"0010000:00", "000:30:00", 1, 0, "000:00:00"},       // one colon
      {"001-00-00", "000:30:00", 1, 0, "000:00:00"},
      {"0000::00", "000:30:00", 1, 0, "000:00:00"},         // empty minutes
      {"001:00:00", "-01:00:00", 1, 0, "000:00:00"},
      {"99999999999:00:00", "000:30:00", 1, 0, "000:00:00"},
      {"001:00:00", "000:30:00", 0, 0, "000:00:00"},
      {"001:00:00", "000:30:00", 2, 0, "000:00:00"},
  };
  // Each text needs exactly two colons and at least three hour digits, with no leading blank and
  // no sign. Minutes and seconds above 59 carry over, so 00001:75:90 is 3600 + 4500 + 90 = 8190 s,
  // shown as 0002:16:30. Sign -1 subtracts and 1 adds. Any other sign, or bad text, gives a total
  // of 0 and "000:00:00".
  for (const Case& c : cases) {
    const Variant r = AddDurations(c.first, c.second, c.sign);
    // The answer is a one-dimensional Variant array with bounds 0 to 1: the total in seconds, then
    // its text. The ASSERTs stop the test before At could read outside those bounds.
    ASSERT_EQ(r.DimCount(), 1);
    ASSERT_EQ(r.LowBound(), 0);
    ASSERT_EQ(r.HighBound(), 1);
    EXPECT_EQ(r.At(0).AsInt64(), c.total) << c.first << " " << c.second << " " << c.sign;
    EXPECT_EQ(r.At(1).AsString(), c.text) << c.first << " " << c.second << " " << c.sign;
  }
}

// ---- Numbers --------------------------------------------------------------

TEST(LibStrsNumbers, RoundFloat) {
  struct Case {
    double value;
    int digits;
    double expected;
  } cases[] = {
      {2.675, 2, 2.68},
      {-2.675, 2, -2.68},
      {1.005, 2, 1.01},
      {1234567.125, 2, 1234567.13},
      {-1234567.125, 2, -1234567.13},
      {0.5, 0, 1},
      {-0.5, 0, -1},
      {2.5, 0, 3},
      {1.4999, 0, 1},
      {99.995, 2, 100},
      {9.9999, 3, 10},
      {0.1 + 0.2, 1, 0.3},
      {0.004999999999, 2, 0},       // twelve decimals: an exact decimal, no nudge
      {2.67499999999999, 2, 2.68},  // leftovers of arithmetic: nudged up
      {-2.67499999999999, 2, -2.68},
      {4e-13, 12, 0},               // the nudge would move a genuine digit here
      {5e-13, 12, 1e-12},           // twelve decimals kept: an exact 5 dropped rounds up
      {1.0000000000005, 12, 1.000000000001},
      {1.2345, 12, 1.2345},
      {1.5e-6, 6, 0.000002},
      {1.5e-7, 6, 0},
      {1e20, 2, 1e20},
      {0.1, 20, 0.1},
      {123.456, INT_MAX, 123.456},
      {1234.5, -2, 1200},
      {1250, -2, 1300},
      {-50, -2, -100},
      {49, -2, 0},
      {5, INT_MIN, 0},
      {0, 2, 0},
  };
  // Halves round away from zero. Values a trace below a half, left over from arithmetic, are
  // nudged up, so 2.67499999999999 gives 2.68. There is no nudge at twelve kept decimals, where
  // 4e-13 stays 0. Negative digit counts round to tens, hundreds and so on: 1250 at -2 gives 1300
  // and 49 gives 0. INT_MAX digits return the value and INT_MIN gives 0.
  for (const Case& c : cases)
    EXPECT_EQ(RoundFloat(c.value, c.digits), c.expected) << c.value << " to " << c.digits;
}

TEST(LibStrsNumbers, RoundFloatNeverAnswersNegativeZero) {
  // Negative inputs that round to zero must give +0. signbit is needed because -0.0 == 0 would
  // pass EXPECT_EQ. -0.4 is rounded to 0 digits, the others to 2.
  for (double value : {-0.001, -0.4, -0.0, -1e-300, -0.00499999})
    EXPECT_FALSE(std::signbit(RoundFloat(value, value == -0.4 ? 0 : 2))) << value;
  // NaN stays NaN, and infinity passes through unchanged.
  EXPECT_TRUE(std::isnan(RoundFloat(std::nan(""), 2)));
  EXPECT_EQ(RoundFloat(std::numeric_limits<double>::infinity(), 2),
            std::numeric_limits<double>::infinity());
}

TEST(LibStrsNumbers, CompareFloat) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    int expected;
  } cases[] = {
      {0.1 + 0.2, 0.3, 0}, {1.0, 1.0 + 1e-11, 0}, {1.0, 1.0 + 1e-9, -1}, {1.0 + 1e-9, 1.0, 1},
      {2, 1, 1},           {-1, 1, -1},           {0, -0.0, 0},          {inf, inf, 0},
      {inf, 1, 1},         {-inf, 1, -1},
  };
  // Answers -1, 0 or 1 within a tolerance: a difference of 1e-11 counts as equal, 1e-9 does not.
  // -0 equals 0, infinities compare by their sign, and NaN throws EConvertError.
  for (const Case& c : cases) EXPECT_EQ(CompareFloat(c.x, c.y), c.expected) << c.x << " " << c.y;
  EXPECT_THROW(CompareFloat(std::nan(""), 1), EConvertError);
}

TEST(LibStrsVariants, IfThenVarAndVarIsBlank) {
  EXPECT_EQ(IfThenVar(true, Variant(1), Variant("b")), Variant(1));
  EXPECT_EQ(IfThenVar(false, Variant(1), Variant("b")), Variant("b"));
  // VarIsBlank is true for Empty and Null; an empty string or 0 is a value.
  EXPECT_TRUE(VarIsBlank(Variant()));
  EXPECT_TRUE(VarIsBlank(Variant::Null()));
  EXPECT_FALSE(VarIsBlank(Variant("")));
  EXPECT_FALSE(VarIsBlank(Variant(0)));
}

TEST(LibStrsCaptions, ButtonCaption) {
  struct Case {
    const char* name;
    const char* caption;
  } cases[] = {
      {"Yes", "是(&Y)"},       {"No", "否(&N)"},          {"OK", "确定"},
      {"Cancel", "取消"},      {"Abort", "中断(&A)"},     {"Retry", "重试(&R)"},
      {"Ignore", "忽略(&I)"},  {"All", "全部(&A)"},       {"NoToAll", "全否(&o)"},
      {"YesToAll", "全是(&A)"}, {"Help", "帮助(&H)"},
      {"yes", "yes"},          {"Close", "Close"},        {"", ""},
  };
  // Names are matched with case, so "yes" is unknown. Unknown and empty names come back unchanged,
  // and every other caption except OK and Cancel carries an "&" accelerator.
  for (const Case& c : cases) EXPECT_EQ(ButtonCaption(c.name), c.caption) << c.name;
}

// ---- Files: registry stand-in and alert log ---------------------------------

// A fresh folder with its own registry file; PMV21_REGISTRY points at it.
class LibStrsFiles : public test_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    folder_.pop_back();  // the paths below add their own '/'
    // The default ClientPath puts the log folder at folder_/client/Log, where LogFolder looks.
    registry_.emplace("PMV21_REGISTRY", (folder_ + "/registry.ini").c_str());
    SetRegistry("ClientPath=" + folder_ + "/client\n");
  }
  void TearDown() override {
    // registry_ is reset first, so the environment variable is restored before the base TearDown
    // removes the folder.
    registry_.reset();
    TempFolderTest::TearDown();
  }

  void SetRegistry(const std::string& values) {
    // Each call overwrites the whole file, so values from an earlier call never linger. The
    // section header is the one GetFrameworkPath reads, as the HKEY_CURRENT_USER case shows.
    std::ofstream(folder_ + "/registry.ini")
        << "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\n" << values;
  }

  std::string LogFolder() const { return folder_ + "/client/Log"; }

  // Empty until SetUp, so the variable changes only while a test runs.
  std::optional<test_support::ScopedEnv> registry_;
  ScopedAnsiCodePage codePage_{1252};  // log lines in UTF-8
  // Fixed at 2024-03-05 13:04:05.678, which gives the _20240305 file names and the stamps the
  // tests compare.
  ScopedClock clock_{EncodeDate(2024, 3, 5) + EncodeTime(13, 4, 5, 678)};
};

TEST_F(LibStrsFiles, GetFrameworkPath) {
  // ClientPath wins over ServerPath, and an empty ClientPath falls back to ServerPath. A missing
  // key, another hive or a missing file all give "".
  EXPECT_EQ(GetFrameworkPath(), folder_ + "/client");
  SetRegistry("ServerPath=/srv/corvane\n");
  EXPECT_EQ(GetFrameworkPath(), "/srv/corvane");
  SetRegistry("ClientPath=\nServerPath=/srv/corvane\n");
  EXPECT_EQ(GetFrameworkPath(), "/srv/corvane");
  SetRegistry("ClientPath=/c\nServerPath=/s\n");
  EXPECT_EQ(GetFrameworkPath(), "/c");
  SetRegistry("Other=1\n");
  EXPECT_EQ(GetFrameworkPath(), "");
  std::ofstream(folder_ + "/registry.ini") << "[HKEY_CURRENT_USER\\Software\\VXT\\Corvane]\n"
                                           << "ClientPath=/wrong/root\n";
  EXPECT_EQ(GetFrameworkPath(), "");
  fs::remove(folder_ + "/registry.ini");
  EXPECT_EQ(GetFrameworkPath(), "");
}

TEST_F(LibStrsFiles, WriteAlertLogNamesTheFileByPeriod) {
  struct Case {
    const char* name;
    const char* period;
    const char* file;
  } cases[] = {
      {"job", "D", "Alert_job_20240305.log"},  {"job", "M", "Alert_job_202403.log"},
      {"job", "Y", "Alert_job_2024.log"},      {"job", "W", "Alert_job_20240305.log"},
      {"job2", "", "Alert_job2_20240305.log"}, {"job.txt", "D", "Alert_job.txt_20240305"},
      {"Class BaseCF-484", "D", "Alert_Class BaseCF-484_20240305.log"},
  };
  // Periods D, W and empty name the file by day, M by month and Y by year. A name that already
  // holds a dot gets no .log added, and blanks and hyphens are kept.
  for (const Case& c : cases) {
    EXPECT_TRUE(WriteAlertLog(c.name, "text", c.period)) << c.name << " " << c.period;
    EXPECT_TRUE(fs::exists(LogFolder() + "/" + c.file)) << c.file;
  }
}

TEST_F(LibStrsFiles, WriteAlertLogAppendsStampedLines) {
  ASSERT_TRUE(WriteAlertLog("job", "first 成本", "D"));
  {
    // The nested clock changes only the time of day, so the second line goes into the same dated
    // file after the first, and its 5 milliseconds print as 005.
    ScopedClock later(EncodeDate(2024, 3, 5) + EncodeTime(23, 59, 59, 5));
    ASSERT_TRUE(WriteAlertLog("job", "second", "D"));
  }
  EXPECT_EQ(ReadFile(LogFolder() + "/Alert_job_20240305.log"),
            "[2024/03/05 13:04:05:678] first 成本\n"
            "[2024/03/05 23:59:59:005] second\n");
}

TEST_F(LibStrsFiles, WriteAlertLogCreatesMissingFolders) {
  // The trailing slash of ServerPath does not double up, and every missing level down to Log is
  // created.
  SetRegistry("ServerPath=" + folder_ + "/a/b/c/\n");
  ASSERT_TRUE(WriteAlertLog("job", "x", "D"));
  EXPECT_TRUE(fs::exists(folder_ + "/a/b/c/Log/Alert_job_20240305.log"));
}

TEST_F(LibStrsFiles, WriteAlertLogRefusesNamesLeavingTheFolder) {
  // Refused names include any "..", even inside a word, a slash of either kind, a leading slash
  // and a newline.
  for (const char* name : {"../escape", "..", "a/b", "/etc/x", "a\\b", "x..y", "bad\nname"}) {
    EXPECT_FALSE(WriteAlertLog(name, "text", "D")) << name;
  }
  std::error_code ec;
  // The Log folder may exist but must stay empty. The error_code overload of is_empty reports a
  // failure through ec instead of throwing.
  EXPECT_TRUE(!fs::exists(LogFolder()) || fs::is_empty(LogFolder(), ec));
  EXPECT_FALSE(fs::exists(folder_ + "/client/Alert_escape_20240305.log"));
}

TEST_F(LibStrsFiles, WriteAlertLogAnswersFalseWhenItCannotWrite) {
  std::ofstream(folder_ + "/plainfile") << "x";
  SetRegistry("ClientPath=" + folder_ + "/plainfile\n");  // Log cannot be made under a file
  // The failure comes back as false.
  EXPECT_FALSE(WriteAlertLog("job", "text", "D"));
}

// ---- Code pages -------------------------------------------------------------

TEST(LibStrsCodePages, WideToAnsiAndBack) {
  // The expected bytes are written out for each code page, and converting them back gives the
  // original text. Empty text stays empty.
  EXPECT_EQ(WideToAnsi("成本", 936), "\xB3\xC9\xB1\xBE");
  EXPECT_EQ(WideToAnsi("成本", 950), "\xA6\xA8\xA5\xBB");
  EXPECT_EQ(AnsiToWide("\xB3\xC9\xB1\xBE", 936), "成本");
  EXPECT_EQ(AnsiToWide("\xA6\xA8\xA5\xBB", 950), "成本");
  EXPECT_EQ(WideToAnsi("", 936), "");
  EXPECT_EQ(AnsiToWide("", 936), "");
  {
    ScopedAnsiCodePage big5(950);  // an unknown code page falls back to the system's
    // Both 12345 and 0 give the bytes of page 950, the page set for this scope.
    EXPECT_EQ(WideToAnsi("成本", 12345), "\xA6\xA8\xA5\xBB");
    EXPECT_EQ(AnsiToWide("\xA6\xA8\xA5\xBB", 0), "成本");
  }
  EXPECT_THROW(WideToAnsi("成本", 437), EConvertError);  // never "??"
  EXPECT_THROW(AnsiToWide("\xB3", 936), EConvertError);  // a lead byte without its trail
}

// Builds expected values: the code page 936 bytes of a UTF-8 string, held as a Variant string.
Variant Gbk(const char* utf8) { return Variant(WideToAnsi(utf8, 936)); }

TEST_F(LibStrsFiles, VarWideToAnsiConvertsNestedArrays) {
  // Strings are converted at any depth of nested one-dimensional arrays, while numbers and Null
  // are kept as they are.
  const Variant value = Variant::ArrayOf(
      {Variant("成本"), Variant(5), Variant::ArrayOf({Variant("单价"), Variant::ArrayOf({Variant("数量")})}),
       Variant::Null()});
  const Variant expected = Variant::ArrayOf(
      {Gbk("成本"), Variant(5), Variant::ArrayOf({Gbk("单价"), Variant::ArrayOf({Gbk("数量")})}),
       Variant::Null()});
  Variant result;
  VarWideToAnsi(value, 936, result);
  EXPECT_EQ(result, expected);

  Variant back;
  // Converting back restores the input exactly.
  VarAnsiToWide(result, 936, back);
  EXPECT_EQ(back, value);

  // In place.
  Variant same = value;
  // The same Variant may be passed as both source and target.
  VarWideToAnsi(same, 936, same);
  EXPECT_EQ(same, expected);
}

TEST_F(LibStrsFiles, VarWideToAnsiTwoDimensionsAndSingleValues) {
  // Rows run from 1 to 2 and columns from 0 to 1, matching the At calls below.
  Variant grid = Variant::CreateArray(1, 2, 0, 1);
  grid.At(1, 0) = "成本";
  grid.At(1, 1) = 7;
  grid.At(2, 0) = Variant::ArrayOf({Variant("单价")});  // not entered in two dimensions
  grid.At(2, 1) = "数量";
  Variant result;
  VarWideToAnsi(grid, 936, result);
  EXPECT_EQ(result.At(1, 0), Gbk("成本"));
  EXPECT_EQ(result.At(1, 1), Variant(7));
  EXPECT_EQ(result.At(2, 0), Variant::ArrayOf({Variant("单价")}));
  EXPECT_EQ(result.At(2, 1), Gbk("数量"));

  // Single values convert on their own. Empty and Null keep their kind, and a number is untouched.
  VarWideToAnsi(Variant("成本"), 936, result);
  EXPECT_EQ(result, Gbk("成本"));
  VarAnsiToWide(Gbk("成本"), 936, result);
  EXPECT_EQ(result, Variant("成本"));
  VarWideToAnsi(Variant(), 936, result);
  EXPECT_TRUE(result.IsEmpty());
  VarWideToAnsi(Variant::Null(), 936, result);
  EXPECT_TRUE(result.IsNull());
  VarWideToAnsi(Variant(12.5), 936, result);
  EXPECT_EQ(result, Variant(12.5));
}

TEST_F(LibStrsFiles, VarConversionErrorsGoToTheAlertLog) {
  const Variant value = Variant::ArrayOf({Variant("成本"), Variant::ArrayOf({Variant("€ ä 한")})});
  Variant result;
  // Code page 437 cannot hold these characters, so the conversion fails. result is then an
  // unchanged copy of the input and a line goes to the log.
  VarWideToAnsi(value, 437, result);
  EXPECT_EQ(result, value);  // the unconverted copy

  const Variant bytes = Variant::ArrayOf({Variant("\xB3")});
  // A lead byte with no trail byte cannot be decoded, so result again equals the input.
  VarAnsiToWide(bytes, 936, result);
  EXPECT_EQ(result, bytes);

  // Both failures write to the same file, Alert_libstrs_ dated by the fixed clock, in the
  // fixture's log folder.
  const std::string log = ReadFile(LogFolder() + "/Alert_libstrs_20240305.log");
  // rfind from position 0 checks that the log starts with this line. The second line is found
  // after a newline, so it must come later in the file.
  EXPECT_EQ(log.rfind("[2024/03/05 13:04:05:678] LINE[2735] ", 0), 0u) << log;
  EXPECT_NE(log.find("\n[2024/03/05 13:04:05:678] LINE[115] "), std::string::npos) << log;
}

}  // namespace
