/*
 * Checks the text, integer, float and date helpers against tables of inputs and expected results.
 * Each test runs every related variant (plain, Try, Def, 64-bit) on the same input, and tags
 * failures with SCOPED_TRACE or a streamed message that names the input. A refused input must
 * throw EConvertError naming the text in quotes, leave a Try out value unchanged and make a Def
 * form return its default. FormatFloat and FormatDateTime cases go through small helpers that
 * print the format and value when the result differs.
 */
#include "platform/sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <iomanip>
#include <limits>

#include "platform/core/Exceptions.h"

namespace {

// --- text -----------------------------------------------------------------

TEST(SysUtilsTest, TrimRemovesBlanksAndControlCharacters) {
  // One input with the expected result for each trim direction, so all three functions are checked
  // on the same text.
  struct Case {
    const char* in;
    const char* both;
    const char* left;
    const char* right;
  };
  // The second row shows tab, CR, LF and the control bytes 0x01 and 0x1f all count as blanks, so
  // every byte at or below space is trimmed.
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\t\r\n x \x01\x1f", "x", "x \x01\x1f", "\t\r\n x"},
      {"", "", "", ""},
      {" \t ", "", "", ""},
      {" \xE4\xB8\xAD\xE6\x96\x87 ", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87 ",
       " \xE4\xB8\xAD\xE6\x96\x87"},  // UTF-8 bytes are not blanks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.in), c.both);
    EXPECT_EQ(TrimLeft(c.in), c.left);
    EXPECT_EQ(TrimRight(c.in), c.right);
  }
  // Built with an explicit length of 3 because a plain literal would end at the first NUL; the NUL
  // bytes on both sides count as blanks and go.
  EXPECT_EQ(Trim(std::string_view("\0a\0", 3)), "a");
}

TEST(SysUtilsTest, CaseChangesTouchAsciiLettersOnly) {
  // Only a-z and A-Z change; digits, '_' and the bytes of a multi-byte character pass through
  // untouched.
  EXPECT_EQ(UpperCase("abc xyz 09_\xC3\xA9"), "ABC XYZ 09_\xC3\xA9");
  EXPECT_EQ(LowerCase("ABC XYZ 09_\xC3\x89"), "abc xyz 09_\xC3\x89");
}

// Each quote inside is doubled and the whole is wrapped in quotes, so a leading quote ends up as
// three in a row after the opening one.
TEST(SysUtilsTest, QuotedStrDoublesQuotes) {
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuotedStr("'; drop table x --"), "'''; drop table x --'");
}

TEST(SysUtilsTest, CompareTextFoldsToUpperCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Folding to upper case turns 'a' into 65, and '_' is 95, so '_' sorts after 'a' even though 'a'
  // itself is 97.
  const Case cases[] = {
      {"abc", "ABC", 0}, {"", "", 0},    {"a", "b", -1},  {"B", "a", 1},
      {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "a", -1},
      {"_", "a", 1},  // '_' sorts after the upper-case letters
      {"z", "\xC3\xA9", -1},  // bytes above 127 compare as unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
    const int r = CompareText(c.a, c.b);
    // (r > 0) - (r < 0) maps any result to -1, 0 or 1, so only the sign of CompareText is fixed,
    // not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // Swapping the operands must flip the sign, which catches an ordering that is not
    // antisymmetric.
    const int back = CompareText(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    EXPECT_EQ(SameText(c.a, c.b), c.sign == 0);
  }
  EXPECT_FALSE(SameText("abc", "abd"));
  // The first argument is the sought part and the second the text, so a prefix or suffix longer
  // than the text fails.
  EXPECT_TRUE(StartsText("AB", "abc"));
  EXPECT_FALSE(StartsText("abcd", "abc"));
  EXPECT_TRUE(EndsText("BC", "abc"));
  EXPECT_FALSE(EndsText("xbc", "bc"));
  // PosText returns the zero-based offset of the first match, ignoring case, and npos when there
  // is none.
  EXPECT_EQ(PosText("C", "abcabc"), 2u);
  EXPECT_EQ(PosText("x", "abc"), std::string::npos);
}

// --- integers --------------------------------------------------------------

TEST(SysUtilsTest, StrToIntReadsDecimalAndHex) {
  struct Case {
    const char* text;
    int value;
  };
  // '$' and '0x' both start hex, a sign may come before '$', leading zeros stay decimal, and the
  // exact int extremes are accepted.
  const Case cases[] = {
      {"0", 0},          {" 12 ", 12},      {"\t-7\r\n", -7},         {"+7", 7},
      {"$FF", 255},      {"$ff", 255},      {"-$10", -16},           {"0x1A", 26},
      {"007", 7},        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"$7FFFFFFF", INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
    EXPECT_EQ(StrToIntDef(c.text, -99), c.value);
    // Every value that fits in int must read the same through the 64-bit path.
    EXPECT_EQ(StrToInt64(c.text), c.value);
  }
}

TEST(SysUtilsTest, StrToIntRefusesEverythingElse) {
  // Each entry fails for its own reason: no digits after a sign or prefix, a sign after '$', a
  // non-ASCII character, inner blanks, fraction or exponent text, or a value one past INT_MAX,
  // INT_MIN or 32 hex bits.
  const char* const bad[] = {"",   "  ",   "abc", "12a", "1 2",        "+",           "-",
                             "$",  "0x",   "--1", "+-1", "- 1",        "1.5",         "1e3",
                             "$G", "$-5",  "١",   "2147483648", "-2147483649", "$100000000"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Seeded with 42 to prove a failed TryStrToInt leaves the out value as it was.
    int value = 42;
    EXPECT_FALSE(TryStrToInt(text, value));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(StrToIntDef(text, -99), -99);
    try {
      StrToInt(text);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      // The message must contain the text wrapped in single quotes, so even the empty input shows
      // up as ''.
      EXPECT_NE(e.Message().find(std::string("'") + text + "'"), std::string::npos) << e.Message();
    }
  }
}

TEST(SysUtilsTest, StrToInt64Range) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("$7FFFFFFFFFFFFFFF"), INT64_MAX);
  // 2147483648 is one past INT_MAX: refused by StrToInt but valid here.
  EXPECT_EQ(StrToInt64("2147483648"), 2147483648LL);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("-9223372036854775809"), EConvertError);
  // 18446744073709551616 is 2^64, so a parse that wrapped modulo 2^64 to 0 would be caught.
  EXPECT_THROW(StrToInt64("18446744073709551616"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", -5), -5);
  // INT64_MIN has no positive counterpart, so its text cannot be produced by negating the value
  // first.
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(-42), "-42");
}

// --- floats ------------------------------------------------------------------

TEST(SysUtilsTest, TryStrToFloatReadsTheInvariantForm) {
  struct Case {
    const char* text;
    double value;
  };
  // The invariant form takes '.' as the decimal separator, a leading '.', 'e' or 'E', a sign, and
  // blanks around the number.
  const Case cases[] = {{"1e3", 1000}, {" 1.5 ", 1.5}, {"-0.25", -0.25}, {"+2", 2},
                        {".5", 0.5},  {"1E-2", 0.01}, {"\t3\n", 3},     {"0", 0}};
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_TRUE(TryStrToFloat(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
  }
  // Refused: NaN and infinity in any spelling, ',' as separator, a dangling exponent, hex, lone
  // signs or dots, and 1e999, which overflows a double.
  const char* const bad[] = {"",     "  ",  "abc", "nan", "NaN",  "inf",  "-INF", "1,5",
                             "1e",   "0x10", "--1", "+-1", "1 2",  "1e999", ".",   "+",
                             "1.2.3", "e5"};
  for (const char* text : bad) {
    double v = 7;
    EXPECT_FALSE(TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, 7) << text;
    EXPECT_THROW(StrToFloat(text), EConvertError) << text;
    EXPECT_EQ(StrToFloatDef(text, -1), -1) << text;
  }
}

TEST(SysUtilsTest, FloatToStrGivesFifteenDigitsGeneralText) {
  struct Case {
    double value;
    const char* text;
  };
  // 1e14 has 15 integer digits and prints in full, while 1e15 has 16 and switches to exponent
  // form; 0.1 + 0.2 is 0.30000000000000004 as a double and shows as 0.3 at fifteen significant
  // digits.
  const Case cases[] = {
      {0, "0"},           {-0.0, "0"},        {0.1 + 0.2, "0.3"},   {1e20, "1E20"},
      {1e-5, "1E-5"},     {-3, "-3"},         {123.456, "123.456"}, {1e15, "1E15"},
      {1e14, "100000000000000"}, {1.0 / 3, "0.333333333333333"}, {-2.5e-10, "-2.5E-10"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text);
}

// --- FormatFloat ---------------------------------------------------------------

struct FloatCase {
  const char* format;
  double value;
  const char* text;
};

// On failure the value is printed with 17 significant digits, enough to tell apart doubles that
// look alike at default precision.
void ExpectFormats(const std::vector<FloatCase>& cases) {
  for (const FloatCase& c : cases) {
    EXPECT_EQ(FormatFloat(c.format, c.value), c.text)
        << "FormatFloat(\"" << c.format << "\", " << std::setprecision(17) << c.value << ")";
  }
}

TEST(FormatFloatTest, RoundsHalfAwayFromZeroOnTheDecimalDigits) {
  // 2.675, 1.005 and 0.005 sit slightly below their decimal text as doubles yet still round up,
  // while 0.004999 stays down; 2.5 giving 3 rules out rounding half to even, and 999999.995
  // carries through every group.
  ExpectFormats({
      {"0.00", 1234567.125, "1234567.13"},
      {"0.00", 2.675, "2.68"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 0.005, "0.01"},
      {"0.00", -0.005, "-0.01"},
      {"0.00", 0.004999, "0.00"},
      {"0", 0.5, "1"},
      {"0", 1.5, "2"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.0", 0.95, "1.0"},
      {"0.000", 1.0005, "1.001"},
      {"#,##0.00", 999999.995, "1,000,000.00"},  // the carry crosses a group
      {"0.00", 0.1 + 0.2, "0.30"},
  });
}

TEST(FormatFloatTest, NeverShowsMinusZero) {
  // A negative value that rounds to zero loses its sign and, when there is a zero section, takes
  // it instead of the negative one, as -0.001 picking 'nil' shows; a positive 0.004 also reaches
  // the zero section.
  ExpectFormats({
      {"0.00", -0.004, "0.00"},
      {"0", -0.4, "0"},
      {"0.00", -0.0, "0.00"},
      {"#,##0.00;(#,##0.00)", -0.001, "0.00"},
      {"0.00;-0.00;'nil'", -0.001, "nil"},
      {"0.00;;'nil'", 0.004, "nil"},
      {"0.0E+00", -0.0, "0.0E+00"},
  });
}

TEST(FormatFloatTest, Sections) {
  // Up to three ';'-separated sections give positive, negative and zero; the negative section
  // formats the absolute value, so -1234 in '(#,##0.00)' shows no minus, and a section made only
  // of a literal prints just that literal.
  ExpectFormats({
      {"#,##0.00;(#,##0.00)", 1234, "1,234.00"},
      {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"},
      {"#,##0.00;(#,##0.00)", 0, "0.00"},
      {"#,##0.00;;Zero", -1234, "-1,234.00"},  // empty negative section: positive with '-'
      {"#,##0.00;;Zero", 0, "Zero"},
      {"#,##0.00;;Zero", 0.5, "0.50"},
      {"0.00;-0.00;'nil'", 0, "nil"},
      {"0;0.000", -1.5, "1.500"},  // the negative section's own digits
      {"0.00;'neg'", -3, "neg"},
      {"#,##0.00_);(#,##0.00)", 1234.5, "1,234.50_)"},
      {"#,##0.00_);(#,##0.00)", -1234.5, "(1,234.50)"},
      {"#,##0.00_ ;-#,##0.00 ", -1234.5, "-1,234.50 "},
      {"'a;b'0", 5, "a;b5"},  // ';' inside quotes does not cut
  });
}

TEST(FormatFloatTest, PlaceholdersAndThousands) {
  // '#' shows a digit only when needed, so 0 in '#.##' gives an empty string; '0' forces one; a
  // literal '-' splits the digits, so 12345 in '000-000' pads to 012345 and prints 012-345.
  ExpectFormats({
      {"0", 1234, "1234"},
      {"#.##", 1234, "1234"},
      {"#.##", 0.5, ".5"},
      {"#.##", 0, ""},
      {"0.##", 1, "1"},
      {"0.##", 1.5, "1.5"},
      {"0.0#", 1, "1.0"},
      {"#0.00", 0.5, "0.50"},
      {"00.0", 5, "05.0"},
      {"000-000", 12345, "012-345"},
      {".00", 12.5, "12.50"},
      {"#,##0", 999, "999"},
      {"#,##0", 1000, "1,000"},
      {"#,##0", -1234567, "-1,234,567"},
      {"#,##0.00", 1234567.125, "1,234,567.13"},
      {"0,", 1234, "1,234"},  // a comma anywhere in the integer part groups
      {"#,##0.#######", 1234.5, "1,234.5"},
      {"##0.#######", 0.1234567891, "0.1234568"},
  });
}

TEST(FormatFloatTest, LiteralText) {
  // Quoted text in single or double quotes is copied as is, even format characters; the minus goes
  // before the first literal; unquoted plain letters pass through; an unclosed quote runs to the
  // end of the format.
  ExpectFormats({
      {"'$'#,##0.00", -5, "-$5.00"},
      {"\"$\"0.00", 5, "$5.00"},
      {"'#0.'0", 5, "#0.5"},
      {"0 'kg'", 12, "12 kg"},
      {"0 \"e+\"", 3, "3 e+"},
      {"0 abc", 3, "3 abc"},
      {"'unterminated", 1, "unterminated"},
  });
}

TEST(FormatFloatTest, Exponents) {
  // The zeros after E+ or E- set the minimum exponent digits; 'E+' always shows the exponent's
  // sign, 'E-' only a minus; two integer places turn 12345 into 12.35E+03; 9.999e9 rounds its
  // mantissa to 10.00 and is renormalised to 1.00E+10.
  ExpectFormats({
      {"0.000E+00", 1234, "1.234E+03"},
      {"0.000E+00", -1234, "-1.234E+03"},
      {"0.000E+00", 0.5, "5.000E-01"},
      {"0.000E+00", 0, "0.000E+00"},
      {"#.###E-0", 1234, "1.234E3"},
      {"#.###E-0", 0.5, "5E-1"},
      {"#.###E-0", 0, "0E0"},
      {"0.00e+0000", 123456, "1.23e+0005"},
      {"0.00E+00", 9.999e9, "1.00E+10"},
      {"0E+00", -1e-300, "-1E-300"},
      {"00.00E+00", 12345, "12.35E+03"},
  });
}

TEST(FormatFloatTest, LargeValuesAndManyDigits) {
  // Fixed formats write every integer digit, 21 for 1e20; decimals past a double's precision are
  // zero-padded; NaN and the infinities give fixed words; an empty format gives the general form
  // of FloatToStr.
  ExpectFormats({
      {"0.00", 1e20, "100000000000000000000.00"},
      {"#,##0", 1e15, "1,000,000,000,000,000"},
      {"0", 1e15, "1000000000000000"},
      {"0.000000000000000000000000000000", 0.1, "0.100000000000000000000000000000"},
      {"0.00", 5e-324, "0.00"},
      {"0.00", std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {"0.00", std::numeric_limits<double>::infinity(), "INF"},
      {"0.00", -std::numeric_limits<double>::infinity(), "-INF"},
      {"", 0.1, "0.1"},
      {"", 1e20, "1E20"},
  });
  // DBL_MAX is about 1.8e308, so its integer text has 309 digits; only the length and first five
  // digits are checked.
  const std::string huge = FormatFloat("0", DBL_MAX);
  EXPECT_EQ(huge.size(), 309u);
  EXPECT_EQ(huge.substr(0, 5), "17976");
}

// --- FormatDateTime ---------------------------------------------------------------

struct DateCase {
  const char* format;
  const char* text;
};

// Formats one value with each format and names the format on failure.
void ExpectDateFormats(TDateTime value, const std::vector<DateCase>& cases) {
  for (const DateCase& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, value), c.text) << "format \"" << c.format << "\"";
}

TEST(FormatDateTimeTest, EachSpecifier) {
  // Tuesday 2024-03-05 14:07:09.045
  const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  // Single letters give unpadded numbers and doubled letters pad to two; 'mmm', 'mmmm', 'ddd' and
  // 'dddd' give English names; 'z' and 'zzz' are milliseconds; 'c' and the empty format give date
  // and time; letter case does not matter; quoted text stays literal.
  ExpectDateFormats(t, {
                           {"yyyy", "2024"},
                           {"yy", "24"},
                           {"y", "24"},
                           {"m", "3"},
                           {"mm", "03"},
                           {"mmm", "Mar"},
                           {"mmmm", "March"},
                           {"d", "5"},
                           {"dd", "05"},
                           {"ddd", "Tue"},
                           {"dddd", "Tuesday"},
                           {"h", "14"},
                           {"hh", "14"},
                           {"n", "7"},
                           {"nn", "07"},
                           {"s", "9"},
                           {"ss", "09"},
                           {"z", "45"},
                           {"zzz", "045"},
                           {"c", "2024/03/05 14:07:09"},
                           {"", "2024/03/05 14:07:09"},
                           {"dd/mm/yyyy", "05/03/2024"},
                           {"YYYY/MM/DD HH:NN:SS:ZZZ", "2024/03/05 14:07:09:045"},
                           {"yyyymmdd", "20240305"},
                           {"yyyymmddhhnnss", "20240305140709"},
                           {"hh:mm", "14:07"},  // m after h is minutes
                           {"h:m", "14:7"},
                           {"hh:nn dd/mm", "14:07 05/03"},
                           {"'yyyy' \"mm\" yyyy", "yyyy mm 2024"},
                           {"yyyy-mm-dd x", "2024-03-05 x"},
                       });
}

TEST(FormatDateTimeTest, TwelveHourClock) {
  const TDateTime day = EncodeDate(2024, 3, 5);
  struct Case {
    int hour;
    const char* format;
    const char* text;
  };
  // An AM/PM marker switches 'h' to a 12-hour clock and is replaced in the case it was written;
  // hour 0 shows 12 am and hour 12 shows 12 pm; 'ampm' gives upper case; a quoted 'am/pm' is
  // literal, so the hour stays 23.
  const Case cases[] = {
      {14, "h:nn am/pm", "2:00 pm"},  {14, "hh AM/PM", "02 PM"},  {9, "h a/p", "9 a"},
      {14, "h A/P", "2 P"},           {14, "hh ampm", "02 PM"},   {0, "h:nn am/pm", "12:00 am"},
      {12, "h:nn am/pm", "12:00 pm"}, {23, "h 'am/pm'", "23 am/pm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, day + EncodeTime(c.hour, 0, 0, 0)), c.text) << c.format;
}

TEST(FormatDateTimeTest, DatesBeforeTheEpochAndBounds) {
  // -1.25 is the day before day zero with a quarter-day time: the fraction counts as 0.25 of a
  // day, giving 06:00 rather than 18:00.
  ExpectDateFormats(-1.25, {{"yyyy/mm/dd hh:nn dddd", "1899/12/29 06:00 Friday"}});
  ExpectDateFormats(EncodeDate(1753, 1, 1), {{"c", "1753/01/01"}, {"dddd", "Monday"}});
  ExpectDateFormats(EncodeDate(1, 1, 1), {{"yyyy/mm/dd ddd", "0001/01/01 Mon"}, {"yy", "01"}});
  // The range runs from year 1 to year 9999 with milliseconds kept at the top; in the next call
  // the fraction .99999999999 of a day is 86399999.999 ms, which rounds to 86400000 ms and moves
  // to the next day.
  ExpectDateFormats(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999),
                    {{"yyyy/mm/dd hh:nn:ss.zzz dddd", "9999/12/31 23:59:59.999 Friday"}});
  // A time that rounds up to midnight is shown on the next day.
  ExpectDateFormats(45356.99999999999, {{"yyyy/mm/dd hh:nn:ss.zzz", "2024/03/06 00:00:00.000"}});
}

TEST(FormatDateTimeTest, ValueThatIsNoDateIsAnError) {
  // NaN, a serial of 1e10 days and the day before year 1 all fall outside the date range and throw
  // instead of printing.
  EXPECT_THROW(FormatDateTime("yyyy", std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(FormatDateTime("yyyy", 1e10), EConvertError);
  EXPECT_THROW(DateTimeToStr(EncodeDate(1, 1, 1) - 1), EConvertError);
}

TEST(FormatDateTimeTest, DateTimeToStrOmitsAZeroTime) {
  // A zero fraction prints the date only, while even one second brings the time back; 0.5 is noon
  // on day zero.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "2024/03/05");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5) + EncodeTime(0, 0, 1, 0)), "2024/03/05 00:00:01");
  EXPECT_EQ(DateTimeToStr(0.5), "1899/12/30 12:00:00");
}

// --- Format and SplitString --------------------------------------------------------

TEST(SysUtilsTest, FormatAndSplit) {
  // A 5000-character argument must come back whole, so the result is not cut at a fixed buffer
  // size.
  EXPECT_EQ(Format("%d-%s-%.2f", 5, "x", 1.5), "5-x-1.50");
  EXPECT_EQ(Format("%s", std::string(5000, 'a').c_str()).size(), 5000u);
  EXPECT_EQ(Format("%s", ""), "");
  // Empty fields are kept, so n separators give n + 1 parts in each case here, including one empty
  // part for empty input.
  EXPECT_EQ(SplitString("a;b;;c", ';'), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitString("", ';'), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitString(";", ';'), (std::vector<std::string>{"", ""}));
}

}  // namespace
