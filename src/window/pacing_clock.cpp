// The pacing clock's choice: the coarse monotonic clock where its grain is fine enough for
// frames, the precise one otherwise.
#include "window/pacing_clock.h"

namespace kova::host {

clockid_t ChoosePacingClock() {
  struct timespec res {};
  bool fine =
      clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 && res.tv_nsec <= 4000000;
  return fine ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC;
}

const clockid_t pacingClockId = ChoosePacingClock();

}  // namespace kova::host
