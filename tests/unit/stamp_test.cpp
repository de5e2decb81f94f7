// The one freshness rule of the host file system's caches: a stamp proves nothing changed
// only once the entry has settled, longer where the file system keeps whole seconds.
#include "hostfs/stamp.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kova::hostfs {
namespace {

TEST(Stamp, SettlesAfterTheSettleTimeAndLaterForWholeSeconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  auto ago = [&now](int64_t ns, bool wholeSeconds) {
    int64_t at = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec - ns;
    timespec t{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
    if (wholeSeconds) t.tv_nsec = 0;  // up to a second earlier than `at`
    if (!wholeSeconds && t.tv_nsec == 0) t.tv_nsec = 1;
    return t;
  };
  const struct {
    int64_t changedNsAgo;
    bool wholeSeconds;
    bool settled;
  } cases[] = {
      {1'000'000, false, false},
      {SettleNs + 20'000'000, false, true},
      {SettleNs + 20'000'000, true, false},
      {CoarseSettleNs - 1'500'000'000, true, false},
      {CoarseSettleNs + 100'000'000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changedNsAgo << (c.wholeSeconds ? " whole" : ""));
    Stamp s;
    s.mtim = s.ctim = ago(c.changedNsAgo, c.wholeSeconds);
    EXPECT_EQ(Settled(s), c.settled);
  }
  // Either time stamp still young keeps the entry unsettled.
  Stamp s;
  s.mtim = ago(SettleNs * 4, false);
  s.ctim = ago(1'000'000, false);
  EXPECT_FALSE(Settled(s));
  std::swap(s.mtim, s.ctim);
  EXPECT_FALSE(Settled(s));
}

}  // namespace
}  // namespace kova::hostfs
