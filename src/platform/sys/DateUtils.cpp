#include "platform/sys/DateUtils.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/core/Exceptions.h"

namespace {

// Days from 0001-01-01 (day 0) to 1899-12-30 (the serial epoch).
constexpr int64_t kEpochDays = 693593;

int64_t DaysBeforeYear(int year) {
  const int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

ClockFunction& CurrentClock() {
  static ClockFunction clock;
  return clock;
}

TDateTime SystemNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, ms);
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInAMonth(year, month)) return false;
  int64_t days = DaysBeforeYear(year);
  for (int m = 1; m < month; ++m) days += DaysInAMonth(year, m);
  days += day - 1;
  result = static_cast<double>(days - kEpochDays);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999)
    return false;
  result = ((hour * 3600.0 + min * 60.0 + sec) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, min, sec, msec, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

namespace {

// Splits a serial into whole days since the epoch and milliseconds of the day,
// rounding to the nearest millisecond. The time is the absolute value of the
// fraction, counted from the midnight that starts day trunc(value), as the
// class library stores dates before the epoch; a time that rounds up to 24:00
// moves to the next calendar day (serial day + 1, also for negative days).
// False for a value that is no date at all (NaN, infinite, far out of range).
bool SplitSerial(TDateTime value, int64_t& days, int64_t& msOfDay) {
  days = msOfDay = 0;
  if (!std::isfinite(value) || std::fabs(value) > 1.0e7) return false;
  const double whole = std::trunc(value);
  int64_t ms = std::llround(std::fabs(value - whole) * kMSecsPerDay);
  days = static_cast<int64_t>(whole);
  if (ms >= static_cast<int64_t>(kMSecsPerDay)) {
    ms -= static_cast<int64_t>(kMSecsPerDay);
    ++days;
  }
  msOfDay = ms;
  return true;
}

}  // namespace

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int64_t days = 0, ms = 0;
  const bool ok = SplitSerial(value, days, ms);
  int64_t n = days + kEpochDays;  // days since 0001-01-01
  if (!ok || n < 0 || n >= DaysBeforeYear(10000)) {
    year = month = day = 0;
    return;
  }
  int y = static_cast<int>(n / 366) + 1;
  while (DaysBeforeYear(y + 1) <= n) ++y;
  n -= DaysBeforeYear(y);
  int m = 1;
  while (n >= DaysInAMonth(y, m)) {
    n -= DaysInAMonth(y, m);
    ++m;
  }
  year = y;
  month = m;
  day = static_cast<int>(n) + 1;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  int64_t days = 0, ms = 0;
  SplitSerial(value, days, ms);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }
TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime Now() {
  const ClockFunction& clock = CurrentClock();
  return clock ? clock() : SystemNow();
}

TDateTime Date() { return DateOf(Now()); }

ScopedClock::ScopedClock(ClockFunction clock) : previous_(CurrentClock()) {
  CurrentClock() = std::move(clock);
}

ScopedClock::ScopedClock(TDateTime fixed) : ScopedClock(ClockFunction([fixed] { return fixed; })) {}

ScopedClock::~ScopedClock() { CurrentClock() = std::move(previous_); }
