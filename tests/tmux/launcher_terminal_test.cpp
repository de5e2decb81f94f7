// Programs and help in the real kova: a started program has the terminal live, the text
// it leaves stays in the shell's window after it, a full-screen one and the help pager
// give the shell's screen back as it was, and Ctrl+C ends the program, not the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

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

// A paste reaches a program in the terminal with the bracketed-paste markers only when the
// program asked for them: KOVA's own request for its editor never shows through.
TEST(TerminalLauncher, APasteIsBracketedForAProgramOnlyWhenItAsked) {
  TmuxSession t(80, 25);
  struct Case {
    const char* name;
    const char* mode;
    int bytes;
    const char* row;
  };
  const Case cases[] = {{"brackets", "\\033[?2004h", 17, "GOT ^[[200~ab^Mcd^[[201~"},
                        {"plain", "", 5, "GOT ab^Mcd"}};
  for (const Case& c : cases) {
    t.driveC().Write(c.name, std::string("#!/bin/sh\nprintf '") + c.mode +
                                 "'\nstty raw -echo min " + std::to_string(c.bytes) +
                                 "\nprintf 'READY " + c.name +
                                 "\\r\\n'\n"
                                 "printf 'GOT %s\\r\\n' \"$(dd bs=64 count=1 2>/dev/null | "
                                 "cat -v)\"\nstty sane\nread a\n");
    ASSERT_EQ(chmod((t.driveC() / c.name).c_str(), 0755), 0);
  }
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.SendLiteral(std::string(c.name) + "\r");
    ASSERT_TRUE(t.WaitFor(std::string("READY ") + c.name)) << Joined(t.Capture());
    t.Paste("ab\ncd");
    EXPECT_TRUE(t.WaitFor(c.row)) << Joined(t.Capture());
    t.SendKeys("Enter");  // ends it
  }
}

// A program starts on a cleared screen, not over the lines that came before KOVA, and its
// own switch to the alternate screen and back brings its main screen back. When KOVA
// ends, the terminal shows what it showed before KOVA started, with nothing of the
// programs' screens on it.
TEST(TerminalLauncher, ProgramsMeetAClearedScreenAndLeaveTheUsersAlone) {
  TmuxSession t(80, 25);
  t.driveC().Write("screens",
                   "#!/bin/sh\necho MAIN LINE\nprintf '\\033[?1049hALT TEXT'\nread a\n"
                   "printf '\\033[?1049l'\necho AFTER ALT\nread b\n");
  ASSERT_EQ(chmod((t.driveC() / "screens").c_str(), 0755), 0);
  // KOVA started from a shell that wrote a line first and waits on after it (on the main
  // screen: the KOVA the session started, killed for this one, left its alternate screen
  // on). A pane whose program has ended shows nothing of its screen.
  t.Tmux({"respawn-pane", "-k", "-c", t.driveC().path(), "sh", "-c",
          "printf '\\033[?1049l\\033[H\\033[2J'; echo BEFORE KOVA STARTED; env "
          "TERM=xterm-256color '" +
              (t.home() / "kova") + "'; sleep 60"});
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  EXPECT_FALSE(Shows(t, "BEFORE KOVA STARTED")) << Joined(t.Capture());

  t.SendLiteral("screens\r");
  ASSERT_TRUE(t.WaitFor("ALT TEXT")) << Joined(t.Capture());
  EXPECT_FALSE(Shows(t, "MAIN LINE")) << Joined(t.Capture());
  EXPECT_FALSE(Shows(t, "BEFORE KOVA STARTED")) << Joined(t.Capture());
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("AFTER ALT")) << Joined(t.Capture());
  std::vector<std::string> rows = t.Capture();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "MAIN LINE") << Joined(rows);  // a cleared screen, then its own lines
  EXPECT_EQ(rows[1], "AFTER ALT") << Joined(rows);
  EXPECT_FALSE(Shows(t, "ALT TEXT")) << Joined(rows);
  EXPECT_FALSE(Shows(t, "BEFORE KOVA STARTED")) << Joined(rows);
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("WinExec successful, Return Code = ")) << Joined(t.Capture());

  t.SendLiteral("EXIT\r");
  ASSERT_TRUE(t.WaitFor("BEFORE KOVA STARTED")) << Joined(t.Capture());
  rows = t.Capture();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "BEFORE KOVA STARTED") << Joined(rows);
  for (const char* text : {"MAIN LINE", "ALT TEXT", "AFTER ALT", "C:\\>"}) {
    EXPECT_FALSE(Shows(t, text)) << text << "\n" << Joined(rows);
  }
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

// A flood reaches the terminal byte for byte and in order, however far it runs ahead of
// the terminal (past what KOVA keeps waiting for it, many times over), and what it left
// on the screen is what the shell keeps after it.
TEST(TerminalLauncher, AFloodReachesTheTerminalWhole) {
  TmuxSession t(80, 25);
  constexpr int Lines = 700000;  // about 5 MB
  t.driveC().Write(
      "flood", "#!/bin/sh\nseq 1 " + std::to_string(Lines) + "\necho FLOOD DONE\nread answer\n");
  ASSERT_EQ(chmod((t.driveC() / "flood").c_str(), 0755), 0);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  // Everything KOVA writes to the terminal from here on, as tmux reads it.
  std::string log = t.home() / "terminal.log";
  t.Tmux({"pipe-pane", "-o", "cat > '" + log + "'"});
  t.SendLiteral("flood");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("FLOOD DONE", 60000)) << Joined(t.Capture());
  std::string expected;
  for (int i = 1; i <= Lines; ++i) expected += std::to_string(i) + "\r\n";
  expected += "FLOOD DONE\r\n";
  std::string written;
  for (int tries = 0; tries < 100; ++tries) {  // tmux hands the pipe what it read
    std::ifstream in(log, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    written = all.str();
    if (written.find("FLOOD DONE\r\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The program's first bytes follow the hand-over's sequences (none ends in a digit).
  size_t from = written.find("1\r\n2\r\n3\r\n");
  ASSERT_NE(from, std::string::npos) << written.substr(0, 300);
  ASSERT_TRUE(from > 0 && !std::isdigit(static_cast<unsigned char>(written[from - 1])));
  ASSERT_GE(written.size(), from + expected.size());
  EXPECT_TRUE(written.compare(from, expected.size(), expected) == 0)
      << "the bytes differ from byte " << [&] {
           size_t i = 0;
           while (i < expected.size() && written[from + i] == expected[i]) ++i;
           return i;
         }();
  std::vector<std::string> rows = t.Capture();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3], std::to_string(Lines)) << Joined(rows);
  EXPECT_EQ(rows[rows.size() - 2], "FLOOD DONE") << Joined(rows);

  // Its last lines, then the prompt: the shell's window again (the outcome line came
  // before the flood's kept lines, far above).
  t.SendKeys("Enter");
  size_t at = 0;
  for (int tries = 0; tries < 200; ++tries) {
    rows = t.Capture();
    at = 0;
    while (at < rows.size() && rows[at] != "FLOOD DONE") ++at;
    if (at > 0 && at + 1 < rows.size() && rows[at + 1] == "C:\\>") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(at > 0 && at + 1 < rows.size()) << Joined(rows);
  EXPECT_EQ(rows[at - 1], std::to_string(Lines)) << Joined(rows);
  EXPECT_EQ(rows[at + 1], "C:\\>") << Joined(rows);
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
