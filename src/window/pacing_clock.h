// The clock that paces frames and the looks at input while output streams. It is read on
// every look the shell takes at its input, hundreds of thousands of times a second, so the
// coarse clock is used, at a fraction of the precise one's cost, where its grain is at most
// a few milliseconds (a frame is 15 ms or more).
#pragma once

#include <time.h>

#include <cstdint>

namespace kova::host {

clockid_t ChoosePacingClock();

// Chosen once as the program (or the desktop window's module) loads. Each file that paces
// holds a copy of its own: a global shared by name would be defined twice once the module,
// which carries its own copy of this layer, is loaded.
static const clockid_t pacingClockId = ChoosePacingClock();

static inline int64_t PacingNowUs() {
  struct timespec ts {};
  clock_gettime(pacingClockId, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace kova::host
