/*
 * Drives TLoginThrottle with a clock the test advances. The steps check that failures are counted
 * per name and that a name is locked after the set number of failures. Lock times double up to a
 * ceiling, a success resets the count, and old failures are forgotten. A failure count of zero
 * disables locking.
 */
#include "platform/net/LoginThrottle.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// A clock the test moves.
struct FakeClock {
  steady_clock::time_point now{};
  net::TLoginThrottle::Clock Fn() {
    // The lambda captures this, so the FakeClock must outlive the throttle that calls it.
    return [this] { return now; };
  }
};

// Each step: wait, then a login of the user (fail / succeed / just ask), and
// what the throttle says afterwards.
TEST(LoginThrottleTest, WrongPasswordsLockANameForGrowingTimes) {
  FakeClock clock;
  // Three failures lock for 1000 ms; the next lock lasts 2000 ms, and the one after is capped at
  // 3000 ms. Failures older than 60000 ms no longer count.
  net::TLoginThrottle throttle({.failures = 3, .firstLockMs = 1000, .maxLockMs = 3000, .forgetMs = 60000},
                               clock.Fn());
  enum Act { kFail, kSucceed, kAsk };
  struct Step {
    const char* what;
    int waitMs;
    const char* user;
    Act act;
    bool locksNow;      // Failed() answers that it locked
    long long lockedMs;  // LockedFor(user) afterwards
  } steps[] = {
      {"first wrong password", 0, "A", kFail, false, 0},
      {"second", 0, "A", kFail, false, 0},
      {"another name is its own count", 0, "B", kFail, false, 0},
      {"third locks", 0, "A", kFail, true, 1000},
      {"still locked a moment later", 400, "A", kAsk, false, 600},
      {"the other name is free", 0, "B", kAsk, false, 0},
      {"free again when the lock ends", 600, "A", kAsk, false, 0},
      {"a new run of three", 0, "A", kFail, false, 0},
      {"", 0, "A", kFail, false, 0},
      {"locks twice as long", 0, "A", kFail, true, 2000},
      {"", 2000, "A", kFail, false, 0},
      {"", 0, "A", kFail, false, 0},
      {"capped at the ceiling", 0, "A", kFail, true, 3000},
      {"a right password ends it all", 3000, "A", kSucceed, false, 0},
      {"", 0, "A", kFail, false, 0},
      {"", 0, "A", kFail, false, 0},
      {"back to the first lock time", 0, "A", kFail, true, 1000},
      {"two wrong for B long ago", 0, "B", kFail, false, 0},
      {"are forgotten", 60000, "B", kFail, false, 0},
      {"", 0, "B", kFail, false, 0},
      {"", 0, "B", kFail, true, 1000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.user) + ": " + s.what);
    // Waits add up before each act. LockedFor reports the time left, so a 1000 ms lock checked
    // after 400 ms answers 600.
    clock.now += milliseconds(s.waitMs);
    if (s.act == kFail) {
      EXPECT_EQ(throttle.Failed(s.user), s.locksNow);
    } else if (s.act == kSucceed) {
      throttle.Succeeded(s.user);
    }
    EXPECT_EQ(throttle.LockedFor(s.user), s.lockedMs);
  }
}

TEST(LoginThrottleTest, ZeroFailuresNeverLocks) {
  net::TLoginThrottle throttle({.failures = 0});
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(throttle.Failed("A"));
  EXPECT_EQ(throttle.LockedFor("A"), 0);
}

}  // namespace
