#pragma once
// Date-time serials as the class library counts them: the integral part is the
// number of days since 1899-12-30, the fraction the time of day. Dates before
// the epoch are negative (the fraction still counts forward from midnight, as
// the class library does).
//
// The clock is injectable: tests install a fixed or stepping clock with
// ScopedClock; everything that asks for "now" goes through Now().

#include <cstdint>
#include <functional>

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);  // 0 for an impossible month

// Refuses an impossible date (year 1..9999, month 1..12, day within the month).
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);  // EConvertError when impossible
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int min, int sec, int msec);  // EConvertError when impossible

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec);

TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The current local date and time, from the installed clock.
TDateTime Now();
TDateTime Date();

using ClockFunction = std::function<TDateTime()>;

// Installs a clock for the lifetime of the guard (nests; restores the previous one).
class ScopedClock {
 public:
  explicit ScopedClock(ClockFunction clock);
  explicit ScopedClock(TDateTime fixed);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  ClockFunction previous_;
};
