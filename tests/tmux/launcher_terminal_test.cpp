// Programs and help in the real kova: a started program has the terminal in the
// foreground, and both it and the help pager give the shell's screen back as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

bool Shows(TmuxSession& t, const std::string& text) {
  for (const auto& row : t.Capture()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(TerminalLauncher, AProgramRunsInTheForegroundAndTheScreenComesBack) {
  TmuxSession t(80, 25);
  // It waits for Enter, so the test sees it holding the terminal.
  t.driveC().Write("hello", "#!/bin/sh\necho HELLO FROM THE PROGRAM\nread answer\n");
  ASSERT_EQ(chmod((t.driveC() / "hello").c_str(), 0755), 0);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.SendLiteral("about");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("KOVA Version 1.00")) << Joined(t.Capture());

  t.SendLiteral("hello");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("HELLO FROM THE PROGRAM")) << Joined(t.Capture());
  EXPECT_FALSE(Shows(t, "KOVA Version 1.00")) << Joined(t.Capture());
  t.SendKeys("Enter");

  ASSERT_TRUE(t.WaitFor("WinExec successful, Return Code = ")) << Joined(t.Capture());
  std::vector<std::string> rows = t.Capture();
  EXPECT_TRUE(Shows(t, "KOVA Version 1.00")) << Joined(rows);
  EXPECT_TRUE(Shows(t, "C:\\>hello")) << Joined(rows);
  EXPECT_TRUE(Shows(t, "hello.exe")) << Joined(rows);
  EXPECT_FALSE(Shows(t, "HELLO FROM THE PROGRAM")) << Joined(rows);

  // The shell goes on reading keys.
  t.SendLiteral("ver");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor("DOS Version 5.0")) << Joined(t.Capture());
}

TEST(TerminalLauncher, HelpShowsTheHelpFileAndEscReturns) {
  TmuxSession t(80, 25);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.SendLiteral("help");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("KOVA HELP")) << Joined(t.Capture());
  EXPECT_TRUE(Shows(t, "INDEX")) << Joined(t.Capture());
  EXPECT_FALSE(Shows(t, "C:\\>help")) << Joined(t.Capture());

  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitGone("KOVA HELP")) << Joined(t.Capture());
  EXPECT_TRUE(t.WaitFor("C:\\>help")) << Joined(t.Capture());
  t.SendLiteral("ver");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor("DOS Version 5.0")) << Joined(t.Capture());
}

}  // namespace
}  // namespace kova::test
