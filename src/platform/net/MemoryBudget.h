#pragma once
// Memory that many connections share: each takes its part before it uses the
// memory and gives it back after; a part that would pass the bound is not
// given. Safe across threads.

#include <atomic>
#include <cstddef>

#include "platform/core/Exceptions.h"

// A message was not taken because the memory shared by every connection is
// used up for now; the same message may go through later. Its connection
// stays usable: the frame was read whole.
PMV21_DECLARE_EXCEPTION(EMemoryBusy, Exception);

namespace net {

class TMemoryBudget {
 public:
  explicit TMemoryBudget(size_t limit) : limit_(limit) {}
  TMemoryBudget(const TMemoryBudget&) = delete;
  TMemoryBudget& operator=(const TMemoryBudget&) = delete;

  // Takes bytes; false, taking nothing, when that would pass the bound.
  bool Take(size_t bytes) {
    size_t used = used_.load();
    do {
      if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void Give(size_t bytes) { used_.fetch_sub(bytes); }
  size_t Used() const { return used_.load(); }
  size_t Limit() const { return limit_; }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

}  // namespace net
