// The real kova in tmux: keys that arrive together with a size change are echoed in the
// new layout, since the size change is handled first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

TEST(TerminalResize, KeysThatComeWithAResizeAreEchoedWhereTheNewLayoutShowsThem) {
  TmuxSession t(80, 25);
  ASSERT_TRUE(t.WaitFor("C:\\>"));
  // The prompt near the bottom of the tall pane, so a shorter one must scroll to show it.
  for (int i = 0; i < 20; ++i) t.SendKeys("Enter");
  for (int round = 0; round < 12; ++round) {
    const std::string word = "ROUND" + std::to_string(round);
    const std::string rows = round % 2 == 0 ? "8" : "25";
    // One tmux command line: the new size and the keys reach kova at the same moment.
    t.Tmux({"resize-window", "-x", "80", "-y", rows, ";", "send-keys", "-l", word});
    EXPECT_TRUE(t.WaitFor("C:\\>" + word, 3000)) << rows << " rows\n" << Joined(t.Capture());
    t.SendKeys("Enter");
  }
  t.SendLiteral("EXIT\r");
}

}  // namespace
}  // namespace kova::test
