// The terminal back end end to end: a small demo program on it runs in a tmux pane of a
// private tmux server; keys, mouse reports, resizes and signals go in and the pane is read
// back, including after the program has ended (the terminal must be as it was).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/tmux_session.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Whether process pid is stopped, waiting up to two seconds for it to be.
bool WaitStopped(int pid) {
  for (int i = 0; i < 200; ++i) {
    std::string stat = kova::test::ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') {
      return true;
    }
    usleep(10000);
  }
  return false;
}

// The demo in a pane. Before it starts the pane's shell prints BEFORE-DEMO; after it ends
// the exit status and the terminal's echo and canonical modes as stty reports them.
class DemoPane {
 public:
  explicit DemoPane(const std::string& helpFile = "/nonexistent/help.txt", int cols = 80,
                    int rows = 25)
      : socket_("kova-test-" + std::to_string(getpid()) + "-" + std::to_string(++panes_)) {
    std::string script = "printf 'BEFORE-DEMO\\n'; '" + std::string(KOVA_TERM_DEMO_BINARY) + "' '" +
                         helpFile +
                         "'; echo DEMO-END-$?; stty -a | tr ' ' '\\n' | grep -x -e icanon "
                         "-e -icanon -e echo -e -echo | tr '\\n' ' '; echo; exec sleep 600";
    Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y",
          std::to_string(rows), "-s", "t", "env", "TERM=xterm-256color", "sh", "-c", script});
  }
  ~DemoPane() { kova::test::EndTmuxServer(socket_); }

  std::string Tmux(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"tmux", "-L", socket_};
    all.insert(all.end(), args.begin(), args.end());
    return kova::test::RunProgram(all);
  }
  void Literal(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }
  void Keys(const std::string& keys) { Tmux({"send-keys", "-t", "t", keys}); }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "t"}); }
  // The screen with rows joined, so text wrapped at the client width is still found.
  std::string Flat() {
    std::istringstream in(Screen());
    std::string line, all;
    while (std::getline(in, line)) {
      // Trailing blanks and the scroll bar's column are not text.
      for (bool cut = true; cut;) {
        cut = false;
        while (!line.empty() && line.back() == ' ') line.pop_back(), cut = true;
        for (const char* glyph : {"▲", "▼", "░", "█"}) {
          std::string g(glyph);
          if (line.size() >= g.size() && line.compare(line.size() - g.size(), g.size(), g) == 0) {
            line.resize(line.size() - g.size());
            cut = true;
          }
        }
      }
      all += line;
    }
    return all;
  }
  bool WaitFor(const std::string& text, bool flat = false) {
    for (int i = 0; i < 250; ++i) {
      std::string s = flat ? Flat() : Screen();
      if (s.find(text) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }
  bool WaitGone(const std::string& text) {
    for (int i = 0; i < 250; ++i) {
      if (Screen().find(text) == std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }
  int DemoPid() {
    std::string s = Screen();
    size_t at = s.find("pid=");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 4);
  }
  // The demo has ended with this status and the terminal is back in its usual modes.
  void ExpectEndedAndRestored(const std::string& status) {
    ASSERT_TRUE(WaitFor("DEMO-END-" + status)) << Screen();
    ASSERT_TRUE(WaitFor("icanon echo")) << Screen();
    std::string s = Screen();
    EXPECT_NE(s.find("BEFORE-DEMO"), std::string::npos) << s;  // alternate screen left
    EXPECT_EQ(s.find("term_demo ready"), std::string::npos) << s;
  }

 private:
  static inline int panes_ = 0;
  std::string socket_;
};

TEST(TerminalBackend, EchoesKeysAndRestoresTheTerminalOnExit) {
  DemoPane pane;
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  struct Case {
    std::string keys;  // tmux key name, or literal text after "="
    std::string shown;
  };
  const Case cases[] = {
      {"=az", "az"},          {"=é€", "é€"},      {"=中y", "é€y"},  // outside cp1252: dropped
      {"C-c", "^C"},          {"C-s", "^S"},      {"C-q", "^Q"},    {"C-\\", "<^BRK>"},
      {"Enter", "\n"},        {"BSpace", "^H"},   {"Tab", "^I"},    {"Up", "<UP>"},
      {"C-Up", "<^UP>"},      {"Home", "<HOME>"}, {"End", "<END>"}, {"NPage", "<PGDN>"},
      {"C-PPage", "<^PGUP>"}, {"Escape", "^["},
  };
  EXPECT_EQ(pane.Tmux({"display-message", "-p", "-t", "t", "#{pane_title}"}), "Term Demo\n");
  std::string expected;
  for (const Case& c : cases) {
    if (c.keys[0] == '=') {
      pane.Literal(c.keys.substr(1));
    } else {
      pane.Keys(c.keys);
    }
    if (c.shown == "\n") continue;
    expected = c.shown;
    EXPECT_TRUE(pane.WaitFor(expected, true)) << c.keys << "\n" << pane.Screen();
  }
  pane.Literal("q");
  pane.ExpectEndedAndRestored("0");
}

TEST(TerminalBackend, SurvivesResizesDownToOneCell) {
  DemoPane pane;
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  for (auto [cols, rows] :
       {std::pair{30, 8}, {1, 1}, {2, 2}, {1, 40}, {300, 1}, {500, 200}, {80, 25}}) {
    pane.Tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }
  // The first size report follows nothing; this one follows the resizes.
  ASSERT_TRUE(pane.WaitFor("}{79x24}", true)) << pane.Screen();
  pane.Literal("ok");
  EXPECT_TRUE(pane.WaitFor("ok", true)) << pane.Screen();
  pane.Literal("q");
  pane.ExpectEndedAndRestored("0");
}

TEST(TerminalBackend, ScrollBarsAnswerTheMouse) {
  DemoPane pane;
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  // The pane is 80 by 25: the vertical bar is column 80 (rows 1 to 24), the horizontal
  // bar row 25. The demo's ranges are 0-100 and 0-50, both at 0.
  struct Case {
    std::string report;  // SGR mouse reports
    std::string shown;
  };
  const Case cases[] = {
      {"\x1b[<65;10;5M", "[V1:0][V1:0][V1:0]"},                          // wheel down: three lines
      {"\x1b[<0;80;1M\x1b[<0;80;1m", "[V0:0]"},                          // up arrow
      {"\x1b[<0;80;24M\x1b[<0;80;24m", "[V1:0]"},                        // down arrow
      {"\x1b[<0;80;12M\x1b[<0;80;12m", "[V3:0]"},                        // track below the thumb
      {"\x1b[<0;79;25M\x1b[<0;79;25m", "[H1:0]"},                        // right arrow
      {"\x1b[<0;80;2M\x1b[<32;80;13M\x1b[<0;80;13m", "[V5:52][V4:52]"},  // thumb dragged
      {"\x1b[<0;40;10M\x1b[<0;40;10m", "zz"},                            // the client area: nothing
  };
  for (const Case& c : cases) {
    pane.Literal(c.report);
    if (c.shown == "zz") pane.Literal("zz");
    EXPECT_TRUE(pane.WaitFor(c.shown, true)) << pane.Screen();
  }
  pane.Literal("q");
  pane.ExpectEndedAndRestored("0");
}

TEST(TerminalBackend, SystemMenuCloseEndsUnlessGreyed) {
  DemoPane pane;
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("x");  // Close disabled
  ASSERT_TRUE(pane.WaitFor("[close off]", true));
  pane.Keys("M-Space");
  ASSERT_TRUE(pane.WaitFor("Close")) << pane.Screen();
  pane.Keys("Enter");  // greyed: nothing happens, and the key does not reach the program
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Close")) << pane.Screen();
  pane.Literal("x");
  ASSERT_TRUE(pane.WaitFor("[close on]", true));
  EXPECT_EQ(pane.Flat().find("^M"), std::string::npos);
  pane.Keys("M-Space");
  ASSERT_TRUE(pane.WaitFor("Close")) << pane.Screen();
  pane.Keys("Enter");
  pane.ExpectEndedAndRestored("0");
}

TEST(TerminalBackend, TerminateSignalClosesOrEndsAnyway) {
  for (bool closeEnabled : {true, false}) {
    DemoPane pane;
    ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
    if (!closeEnabled) {
      pane.Literal("x");
      ASSERT_TRUE(pane.WaitFor("[close off]", true));
    }
    int pid = pane.DemoPid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    // With Close available the window closes as if chosen; otherwise the program still
    // ends, reporting the signal.
    pane.ExpectEndedAndRestored(closeEnabled ? "0" : "143");
  }
}

TEST(TerminalBackend, ProgramInTheForegroundGetsACookedTerminalAndTheScreenReturns) {
  DemoPane pane;
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("AB");
  pane.Literal("r");
  ASSERT_TRUE(pane.WaitFor("AB[back]", true)) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("q");
  pane.ExpectEndedAndRestored("0");
  // What the program printed stays on the normal screen: it ran with signals and line
  // editing on, as a program started from a shell expects.
  EXPECT_NE(pane.Screen().find("isig icanon"), std::string::npos) << pane.Screen();
}

TEST(TerminalBackend, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  DemoPane pane;
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("AB");
  ASSERT_TRUE(pane.WaitFor("AB", true));
  int pid = pane.DemoPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  ASSERT_TRUE(pane.WaitFor("BEFORE-DEMO")) << pane.Screen();
  // The terminal is given back before the demo stops: a continue sent in between comes
  // before the stop, as no job control sends one.
  ASSERT_TRUE(WaitStopped(pid));
  kill(pid, SIGCONT);
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("CD");
  EXPECT_TRUE(pane.WaitFor("ABCD", true)) << pane.Screen();
  pane.Literal("q");
  pane.ExpectEndedAndRestored("0");
}

TEST(TerminalBackend, CrashSignalRestoresTheTerminal) {
  DemoPane pane;
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  int pid = pane.DemoPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGSEGV);
  pane.ExpectEndedAndRestored("139");
}

TEST(TerminalBackend, HelpPagerShowsTheFileAndGivesTheScreenBack) {
  char path[] = "/tmp/kova-help-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "help line " + std::to_string(i) + "\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  DemoPane pane(path);
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("AB");
  pane.Literal("h");
  ASSERT_TRUE(pane.WaitFor("help line 1\n")) << pane.Screen();
  pane.Keys("End");
  EXPECT_TRUE(pane.WaitFor("help line 60")) << pane.Screen();
  pane.Keys("Home");
  EXPECT_TRUE(pane.WaitFor("help line 1\n")) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("AB", true));
  EXPECT_EQ(pane.Screen().find("help line"), std::string::npos);
  unlink(path);
  pane.Literal("q");
  pane.ExpectEndedAndRestored("0");
}

TEST(TerminalBackend, HelpPagerNotesAMissingFile) {
  DemoPane pane("/nonexistent/kova-help.txt");
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("h");
  ASSERT_TRUE(pane.WaitFor("cannot be read")) << pane.Screen();
  pane.Literal("q");
  ASSERT_TRUE(pane.WaitFor("term_demo ready")) << pane.Screen();
  pane.Literal("q");
  pane.ExpectEndedAndRestored("0");
}

}  // namespace
