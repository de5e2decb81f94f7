// The settle test of the one freshness rule, against the host's real-time clock (the
// clock the file system's time stamps come from), and the age of a look handed on.
#include "hostfs/stamp.h"

namespace kova::hostfs {

bool Settled(const Stamp& stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  auto age = [&now](const timespec& t) {
    return (int64_t(now.tv_sec) - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
  };
  const bool coarse = stamp.ctim.tv_nsec == 0 && stamp.mtim.tv_nsec == 0;
  const int64_t settle = coarse ? CoarseSettleNs : SettleNs;
  return age(stamp.ctim) >= settle && age(stamp.mtim) >= settle;
}

int64_t LookTimeNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace kova::hostfs
