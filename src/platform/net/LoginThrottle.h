#pragma once
// Failed logins per key (a user name, or the address logins come from):
// after `failures` wrong passwords in a row a key is locked for a while, and
// each further lock lasts twice as long, up to a ceiling; a right password
// ends the run. A locked name is refused without its password being checked,
// with the same answer as a wrong one, so guessing costs time whether the
// user exists or not. Safe across threads.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace net {

struct LoginThrottleOptions {
  int failures = 5;       // wrong passwords in a row before a lock; 0: never lock
  int firstLockMs = 30000;
  int maxLockMs = 15 * 60 * 1000;
  // A run of failures older than this is forgotten.
  int forgetMs = 60 * 60 * 1000;
};

class TLoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit TLoginThrottle(LoginThrottleOptions options = {}, Clock clock = nullptr);

  // Milliseconds the name stays locked (0: it may try now).
  long long LockedFor(const std::string& user);
  // What a login of the name came to; answers whether this failure locked it.
  bool Failed(const std::string& user);
  void Succeeded(const std::string& user);

 private:
  struct Entry {
    int failures = 0;
    int locks = 0;
    std::chrono::steady_clock::time_point last;
    std::chrono::steady_clock::time_point lockedUntil;
  };
  std::chrono::steady_clock::time_point Now() const;
  void Forget(std::chrono::steady_clock::time_point now);

  LoginThrottleOptions options_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace net
