#include "window/pacing_clock.h"

namespace kova::host {

clockid_t ChoosePacingClock() {
  struct timespec res {};
  bool fine =
      clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 && res.tv_nsec <= 4000000;
  return fine ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC;
}

}  // namespace kova::host
