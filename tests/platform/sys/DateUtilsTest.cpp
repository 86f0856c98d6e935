/*
 * Checks the day-serial calendar. Dates encode to a count of days where 1899-12-30 is serial 0,
 * times encode to a fraction of a day, and decoding reverses both. The tests pin known serials,
 * walk every day from year 1 to 9999, refuse impossible dates and times, and check rounding near
 * midnight and before the epoch. They also check that non-dates decode to zero fields and that
 * ScopedClock replaces Now and Date for its lifetime and nests.
 */
#include "platform/sys/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

#include "platform/core/Exceptions.h"

namespace {

struct Ymd {
  int y, m, d;
};

// Wraps DecodeDate so a test can compare the three fields of a serial as one value.
Ymd Decode(TDateTime value) {
  Ymd r{};
  DecodeDate(value, r.y, r.m, r.d);
  return r;
}

struct SerialCase {
  int y, m, d;
  double serial;
};

// 1900-03-01 being 61 shows that 1900 is not a leap year: 2 (for Jan 1) + 31 + 28 = 61. Negative
// serials count back from 1899-12-30.
TEST(DateUtilsTest, EncodeDateGivesKnownSerials) {
  const SerialCase cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 31, 1},     {1900, 1, 1, 2},
      {1900, 3, 1, 61},       {2000, 1, 1, 36526},   {2024, 3, 5, 45356},
      {1899, 12, 29, -1},     {1753, 1, 1, -53688},  {1600, 2, 29, -109512},
      {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    const Ymd back = Decode(c.serial);
    EXPECT_EQ(back.y, c.y);
    EXPECT_EQ(back.m, c.m);
    EXPECT_EQ(back.d, c.d);
  }
}

// Every day from 0001-01-01 to 9999-12-31: each serial decodes to the day
// after the previous one and encodes back to itself.
TEST(DateUtilsTest, EveryDayRoundTripsAndFollowsThePreviousDay) {
  // Serials from EncodeDate are whole days, so casting them to int is exact.
  const int first = static_cast<int>(EncodeDate(1, 1, 1));
  const int last = static_cast<int>(EncodeDate(9999, 12, 31));
  Ymd prev = Decode(first);
  ASSERT_EQ(prev.y, 1);
  int failures = 0;
  // The loop stops after five failures to keep the output short when the calendar is broken.
  for (int s = first + 1; s <= last && failures < 5; ++s) {
    const Ymd cur = Decode(s);
    Ymd expected = prev;
    // Builds the expected next day: step the day, roll to the next month past its length, and roll
    // to the next year after December.
    if (++expected.d > DaysInAMonth(expected.y, expected.m)) {
      expected.d = 1;
      if (++expected.m > 12) {
        expected.m = 1;
        ++expected.y;
      }
    }
    TDateTime again = 0;
    // TryEncodeDate must accept the decoded date and give back the same serial s.
    if (cur.y != expected.y || cur.m != expected.m || cur.d != expected.d ||
        !TryEncodeDate(cur.y, cur.m, cur.d, again) || again != s) {
      ADD_FAILURE() << "serial " << s << " decodes to " << cur.y << "-" << cur.m << "-" << cur.d;
      ++failures;
    }
    prev = cur;
  }
  // The walk must end exactly on 9999-12-31, so no day was skipped or doubled.
  EXPECT_EQ(prev.y, 9999);
  EXPECT_EQ(prev.m, 12);
  EXPECT_EQ(prev.d, 31);
}

TEST(DateUtilsTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_TRUE(IsLeapYear(1600));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 4), 30);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  EXPECT_EQ(DaysInAMonth(2023, 0), 0);
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

// A refused date leaves the output at its starting value of 123, and the throwing form raises
// EConvertError. Years outside 1 to 9999 count as impossible.
TEST(DateUtilsTest, ImpossibleDatesAreRefused) {
  const Ymd refused[] = {{2024, 2, 30}, {1900, 2, 29}, {2023, 2, 29}, {2100, 2, 29},
                         {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1},  {2024, 1, 0},
                         {2024, 1, -1}, {0, 1, 1},     {10000, 1, 1}, {-5, 1, 1}};
  for (const Ymd& c : refused) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    TDateTime result = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, result));
    EXPECT_EQ(result, 123);
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
  }
  const Ymd accepted[] = {{2000, 2, 29}, {2024, 2, 29}, {1600, 2, 29}, {1753, 1, 1}, {9999, 12, 31}};
  for (const Ymd& c : accepted) {
    TDateTime result = 0;
    EXPECT_TRUE(TryEncodeDate(c.y, c.m, c.d, result)) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateUtilsTest, EncodeTimeRangesAndRoundTrip) {
  struct T {
    int h, n, s, ms;
  };
  const T refused[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0},
                       {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
  for (const T& t : refused) {
    TDateTime r = 0;
    EXPECT_FALSE(TryEncodeTime(t.h, t.n, t.s, t.ms, r)) << t.h << ":" << t.n << ":" << t.s << "." << t.ms;
    EXPECT_THROW(EncodeTime(t.h, t.n, t.s, t.ms), EConvertError);
  }
  // 12 hours is half a day and 6 hours a quarter; both fractions are exact in a double.
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);

  // Every second of the day, with a changing millisecond, on a date far from
  // the epoch where the fraction has fewer bits left.
  const TDateTime day = EncodeDate(9999, 12, 31);
  int failures = 0;
  for (int sec = 0; sec < 86400 && failures < 5; ++sec) {
    // sec * 37 % 1000 makes the millisecond change with each second; for example, second 27 gives
    // 999.
    const int h = sec / 3600, n = sec / 60 % 60, s = sec % 60, ms = sec * 37 % 1000;
    int yy, mo, dd, h2, n2, s2, ms2;
    DecodeDateTime(day + EncodeTime(h, n, s, ms), yy, mo, dd, h2, n2, s2, ms2);
    if (yy != 9999 || mo != 12 || dd != 31 || h2 != h || n2 != n || s2 != s || ms2 != ms) {
      ADD_FAILURE() << h << ":" << n << ":" << s << "." << ms << " came back as " << yy << "-"
                    << mo << "-" << dd << " " << h2 << ":" << n2 << ":" << s2 << "." << ms2;
      ++failures;
    }
  }
}

struct DateTimeCase {
  double serial;
  int y, m, d, h, n, s, ms;
};

// Before the epoch the fraction still counts forward from the midnight that
// starts the day; times are rounded to the millisecond, and a time that rounds
// up to 24:00 belongs to the following day.
TEST(DateUtilsTest, DecodeNegativeSerialsAndRoundingNearMidnight) {
  // The whole part picks the day and the fraction gives the time from that day's midnight. So
  // -2.75 is 1899-12-28 at 18:00, not 06:00. Times are rounded to milliseconds: 1.0 + 86399999.6
  // ms rounds to 86400000 ms, which is 24:00, so it becomes 1900-01-01 00:00.
  const DateTimeCase cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {-2.75, 1899, 12, 28, 18, 0, 0, 0},
      {0.99999999999, 1899, 12, 31, 0, 0, 0, 0},
      {-1.99999999999, 1899, 12, 30, 0, 0, 0, 0},
      {45356.99999999999, 2024, 3, 6, 0, 0, 0, 0},
      {45356.0 + 86399999.0 / kMSecsPerDay, 2024, 3, 5, 23, 59, 59, 999},
      {1.0 + 86399999.4 / kMSecsPerDay, 1899, 12, 31, 23, 59, 59, 999},
      {1.0 + 86399999.6 / kMSecsPerDay, 1900, 1, 1, 0, 0, 0, 0},
      {-1.0 - 86399999.6 / kMSecsPerDay, 1899, 12, 30, 0, 0, 0, 0},
      {2958465.99999999, 9999, 12, 31, 23, 59, 59, 999},
      {-693593.5, 1, 1, 1, 12, 0, 0, 0},
  };
  for (const DateTimeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.serial);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.serial, y, m, d, h, n, s, ms);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(ms, c.ms);
  }
}

// NaN, the infinities, huge values and serials one day outside 0001-01-01..9999-12-31 must all
// decode to year, month and day 0. The -1 starting values prove the outputs were actually written.
TEST(DateUtilsTest, ValuesThatAreNoDateDecodeToZeros) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                        EncodeDate(9999, 12, 31) + 1, EncodeDate(1, 1, 1) - 1};
  for (double v : bad) {
    int y = -1, m = -1, d = -1, h = -1, n = -1, s = -1, ms = -1;
    DecodeDateTime(v, y, m, d, h, n, s, ms);
    EXPECT_EQ(y, 0) << v;
    EXPECT_EQ(m, 0) << v;
    EXPECT_EQ(d, 0) << v;
  }
}

// DateOf keeps the whole part and TimeOf the positive fraction, so -1.25 splits into -1 and 0.25,
// not -2 and 0.75.
TEST(DateUtilsTest, DateOfAndTimeOf) {
  EXPECT_EQ(DateOf(45356.75), 45356);
  EXPECT_EQ(TimeOf(45356.75), 0.75);
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_EQ(TimeOf(-1.25), 0.25);
}

// ScopedClock takes either a fixed value or a function. The function is called on every Now or
// Date, so the third call yields 103.25 and Date truncates it to 103. Leaving a scope restores the
// clock that was in force before it.
TEST(DateUtilsTest, ScopedClockNestsAndRestores) {
  const TDateTime outer = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  {
    ScopedClock fixed(outer);
    EXPECT_EQ(Now(), outer);
    EXPECT_EQ(Date(), EncodeDate(2024, 3, 5));
    {
      double t = 100.25;
      ScopedClock stepping([&t] { return t += 1; });
      EXPECT_EQ(Now(), 101.25);
      EXPECT_EQ(Now(), 102.25);
      EXPECT_EQ(Date(), 103);
    }
    EXPECT_EQ(Now(), outer);
  }
  // Back on the system clock: some time after this code was written.
  EXPECT_GT(Now(), EncodeDate(2024, 1, 1));
  EXPECT_LT(Now(), EncodeDate(2200, 1, 1));
  EXPECT_NE(Now(), outer);
}

}  // namespace
