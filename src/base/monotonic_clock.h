// The one reader of the monotonic clock: timers, grace times, lock waits and frame pacing
// all count from it, each in the unit it keeps.
#pragma once

#include <time.h>

#include <cstdint>

namespace kova {

// Now on `clock` (the precise monotonic clock unless a caller that looks very often takes
// the coarse one), in microseconds.
inline int64_t MonotonicUs(clockid_t clock = CLOCK_MONOTONIC) {
  struct timespec ts {};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

inline int64_t MonotonicMs(clockid_t clock = CLOCK_MONOTONIC) {
  return MonotonicUs(clock) / 1000;
}

}  // namespace kova
