// The clock that paces frames and the looks at input while output streams. It is read on
// every look the shell takes at its input, hundreds of thousands of times a second, so the
// coarse clock is used, at a fraction of the precise one's cost, where its grain is at most
// a few milliseconds (a frame is 15 ms or more).
#pragma once

#include <time.h>

#include <cstdint>

#include "base/monotonic_clock.h"

namespace kova::host {

clockid_t ChoosePacingClock();

// Chosen once as the program starts; the desktop window's module reads the program's.
extern const clockid_t pacingClockId;

inline int64_t PacingNowUs() {
  return MonotonicUs(pacingClockId);
}

}  // namespace kova::host
