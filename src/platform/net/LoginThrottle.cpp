/*
 * Keeps one record of failed logins per key in a map guarded by one mutex. Failed counts a run of
 * failures and, when the run reaches the failures option, sets a lock whose length doubles with
 * each earlier lock, up to maxLockMs. LockedFor reports the time a lock has left, and Succeeded
 * erases the key. Time comes from the injected clock when one is given, else from the steady
 * clock.
 */
#include "platform/net/LoginThrottle.h"

#include <algorithm>

namespace net {

TLoginThrottle::TLoginThrottle(LoginThrottleOptions options, Clock clock)
    : options_(options), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point TLoginThrottle::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void TLoginThrottle::Forget(std::chrono::steady_clock::time_point now) {
  // Names nobody tried for a long time go, so that made-up names cannot
  // fill the memory.
  const auto forget = std::chrono::milliseconds(options_.forgetMs);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.lockedUntil <= now && now - it->second.last >= forget)
      it = entries_.erase(it);
    else
      ++it;
  }
}

long long TLoginThrottle::LockedFor(const std::string& user) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(user);
  if (it == entries_.end()) return 0;
  auto now = Now();
  if (it->second.lockedUntil <= now) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(it->second.lockedUntil - now).count();
}

bool TLoginThrottle::Failed(const std::string& user) {
  if (options_.failures <= 0) return false;
  std::lock_guard lock(mutex_);
  auto now = Now();
  // Pruning runs only once the map holds 10000 names, and a name still locked is kept however old
  // it is.
  if (entries_.size() >= 10000) Forget(now);
  Entry& e = entries_[user];
  // A run whose last failure is forgetMs old starts over, its lock count included, so the doubling
  // begins again at firstLockMs.
  if (e.failures > 0 && now - e.last >= std::chrono::milliseconds(options_.forgetMs)) e = Entry{};
  e.last = now;
  if (++e.failures < options_.failures) return false;
  long long ms = options_.firstLockMs;
  // Example: with firstLockMs 30000 and maxLockMs 900000, a third lock (locks is 2) doubles 30000
  // to 120000. The loop stops once ms reaches the ceiling, so it cannot grow past it by more than
  // one doubling, and min clips it.
  for (int i = 0; i < e.locks && ms < options_.maxLockMs; ++i) ms *= 2;
  ms = std::min<long long>(ms, options_.maxLockMs);
  e.lockedUntil = now + std::chrono::milliseconds(ms);
  e.failures = 0;
  ++e.locks;
  return true;
}

void TLoginThrottle::Succeeded(const std::string& user) {
  std::lock_guard lock(mutex_);
  entries_.erase(user);
}

}  // namespace net
