// The real kova in a terminal: it starts, shows the prompt, echoes keys, and EXIT gives
// the terminal back as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

TEST(Terminal, StartsEchoesAndExitRestoresTheTerminal) {
  TmuxSession t(80, 25);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.SendLiteral("about");
  ASSERT_TRUE(t.WaitFor("C:\\>about")) << Joined(t.Capture());
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("KOVA Version 1.00")) << Joined(t.Capture());
  t.SendLiteral("exit");
  t.SendKeys("Enter");
  for (int i = 0; i < 250 && !t.PaneDead(); ++i) usleep(20000);
  ASSERT_TRUE(t.PaneDead());
  EXPECT_EQ(t.ExitStatus(), 0);
  // The alternate screen is left: the shell's picture is gone from the pane.
  EXPECT_TRUE(t.WaitGone("KOVA Version 1.00", 2000)) << Joined(t.Capture());
}

}  // namespace
}  // namespace kova::test
