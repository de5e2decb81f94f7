// The real kova in tmux: keys that are waiting together with a size change are echoed in
// the new layout, since the size change is handled first.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

TEST(TerminalResize, KeysWaitingWithASizeChangeAreEchoedWhereTheNewLayoutShowsThem) {
  TmuxSession t(80, 25);
  ASSERT_TRUE(t.WaitFor("C:\\>"));
  const pid_t kova =
      static_cast<pid_t>(std::atoi(t.Tmux({"display", "-p", "#{pane_pid}"}).c_str()));
  ASSERT_GT(kova, 1);
  // The prompt near the bottom of the tall pane, so a shorter one must scroll to show it.
  for (int i = 0; i < 20; ++i) t.SendKeys("Enter");
  for (int round = 0; round < 4; ++round) {
    const std::string word = "ROUND" + std::to_string(round);
    const std::string rows = round % 2 == 0 ? "8" : "25";
    // Held still while the size changes and the keys come, kova finds both waiting when it
    // runs again, as when they arrive together.
    ASSERT_EQ(kill(kova, SIGSTOP), 0);
    t.Tmux({"resize-window", "-x", "80", "-y", rows});
    for (int i = 0; i < 100 && t.Tmux({"display", "-p", "#{pane_height}"}) != rows + "\n"; ++i) {
      usleep(10000);
    }
    usleep(100000);
    t.SendLiteral(word);
    usleep(100000);
    ASSERT_EQ(kill(kova, SIGCONT), 0);
    EXPECT_TRUE(t.WaitFor("C:\\>" + word, 3000)) << rows << " rows\n" << Joined(t.Capture());
    t.SendKeys("Escape");  // the line is emptied; nothing runs
    ASSERT_TRUE(t.WaitGone(word, 3000));
  }
  t.SendLiteral("EXIT\r");
}

}  // namespace
}  // namespace kova::test
