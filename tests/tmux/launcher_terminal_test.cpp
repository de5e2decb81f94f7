// Programs and help in the real kova: a started program has the terminal live, the text
// it leaves stays in the shell's window after it, a full-screen one and the help pager
// give the shell's screen back as it was, and Ctrl+C ends the program, not the shell.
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
  // What it wrote stays, after the outcome line, and the prompt follows.
  size_t at = 0;
  while (at < rows.size() && rows[at] != "C:\\>hello") ++at;
  ASSERT_LT(at + 4, rows.size()) << Joined(rows);
  EXPECT_EQ(rows[at + 1], "hello.exe") << Joined(rows);
  EXPECT_EQ(rows[at + 2].rfind("WinExec successful, Return Code = ", 0), 0u) << Joined(rows);
  EXPECT_EQ(rows[at + 3], "HELLO FROM THE PROGRAM") << Joined(rows);
  EXPECT_EQ(rows[at + 4], "C:\\>") << Joined(rows);

  // The shell goes on reading keys.
  t.SendLiteral("ver");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor("DOS Version 5.0")) << Joined(t.Capture());
}

TEST(TerminalLauncher, AFullScreenProgramGivesTheScreenBackIntact) {
  TmuxSession t(80, 25);
  t.driveC().Write("full",
                   "#!/bin/sh\nprintf '\\033[?1049h\\033[HFULL SCREEN PROGRAM'\nread answer\n"
                   "printf '\\033[?1049l'\n");
  ASSERT_EQ(chmod((t.driveC() / "full").c_str(), 0755), 0);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.SendLiteral("about");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("KOVA Version 1.00")) << Joined(t.Capture());
  std::vector<std::string> before = t.Capture();

  t.SendLiteral("full");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("FULL SCREEN PROGRAM")) << Joined(t.Capture());
  EXPECT_FALSE(Shows(t, "KOVA Version 1.00")) << Joined(t.Capture());
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("C:\\>full")) << Joined(t.Capture());
  ASSERT_TRUE(t.WaitFor("WinExec successful")) << Joined(t.Capture());
  std::vector<std::string> after = t.Capture();
  // The rows before the command are as they were; the program left nothing of its own.
  for (size_t i = 0; i < before.size() && before[i] != "C:\\>"; ++i) {
    EXPECT_EQ(after[i], before[i]) << Joined(after);
  }
  EXPECT_FALSE(Shows(t, "FULL SCREEN PROGRAM")) << Joined(after);
  size_t at = 0;
  while (at < after.size() && after[at] != "C:\\>full") ++at;
  ASSERT_LT(at + 3, after.size()) << Joined(after);
  EXPECT_EQ(after[at + 1], "full.exe");
  EXPECT_EQ(after[at + 3], "C:\\>") << Joined(after);
}

TEST(TerminalLauncher, CtrlCEndsTheProgramAndNotTheShell) {
  TmuxSession t(80, 25);
  t.driveC().Write("waits", "#!/bin/sh\necho WAITING\nsleep 30\n");
  ASSERT_EQ(chmod((t.driveC() / "waits").c_str(), 0755), 0);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.SendLiteral("waits");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("WAITING")) << Joined(t.Capture());
  t.SendKeys("C-c");
  ASSERT_TRUE(t.WaitFor("waits ended by signal 2 (Interrupt)")) << Joined(t.Capture());
  EXPECT_TRUE(Shows(t, "WAITING")) << Joined(t.Capture());
  EXPECT_FALSE(t.PaneDead());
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
