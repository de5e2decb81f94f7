// The real kova in tmux as a terminal user meets it: pastes arrive whole, an 80-column
// terminal shows all 80 columns, the inactive window says so and closes with the mouse,
// TERM is followed, and the program refuses plainly where it cannot run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tmux_session.h"

extern char** environ;

namespace kova::test {
namespace {

bool WaitDead(TmuxSession& t) {
  for (int i = 0; i < 250 && !t.PaneDead(); ++i) usleep(20000);
  return t.PaneDead();
}

int RowsContaining(const std::vector<std::string>& pane, const std::string& text) {
  int n = 0;
  for (const std::string& row : pane) n += row.find(text) != std::string::npos;
  return n;
}

TEST(TerminalFrontEnd, PastesArriveWholeLineByLine) {
  TmuxSession t(80, 60);
  ASSERT_TRUE(t.WaitFor("C:\\>"));
  // 300 characters in ten lines, far past the 64 keys typed ahead: every line runs.
  auto line = [](int i) { return "COLOR 1 0" + std::to_string(i) + " ......... xxxxxxxx"; };
  std::string paste;
  for (int i = 0; i < 10; ++i) paste += line(i) + "\n";
  ASSERT_EQ(paste.size(), 300u);
  t.Paste(paste);
  ASSERT_TRUE(t.WaitFor(line(9))) << Joined(t.Capture());
  ASSERT_TRUE(t.WaitFor("C:\\>", 2000));
  std::vector<std::string> pane = t.Capture();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(RowsContaining(pane, "C:\\>" + line(i)), 1) << line(i) << "\n" << Joined(pane);
  }
  EXPECT_EQ(RowsContaining(pane, "Invalid number of parameters"), 10) << Joined(pane);
  // Five lines, the first a command that clears the window: the rest wait for it and
  // run after it, in order. A line longer than the key queue arrives whole too.
  std::string long1(70, 'a'), long2(70, 'b');
  t.Paste("CLS\nCOLOR 9\nVOL\nCOLOR " + long1 + long2 + "\nVER\n");
  ASSERT_TRUE(t.WaitFor("KOVA Version 1.00")) << Joined(t.Capture());
  pane = t.Capture();
  ASSERT_GE(pane.size(), 8u);
  EXPECT_EQ(pane[0], "C:\\>COLOR 9") << Joined(pane);
  EXPECT_EQ(pane[1], "Invalid number of parameters");
  EXPECT_EQ(pane[2], "C:\\>VOL");
  EXPECT_EQ(pane[4], "C:\\>COLOR " + long1.substr(0, 70));
  EXPECT_EQ(pane[5], long2);  // COLOR with no numbers: the colours from the settings again
  EXPECT_EQ(pane[6], "C:\\>VER");
  t.SendLiteral("EXIT\r");
}

// Enter typed right after a paste comes after it, as it was typed: the pasted line runs
// whole, rather than an empty line first with the paste left waiting on the next.
TEST(TerminalFrontEnd, AKeyTypedAfterAPasteComesAfterIt) {
  TmuxSession t(80, 30);
  ASSERT_TRUE(t.WaitFor("C:\\>"));
  std::string line = "COLOR 1 0 " + std::string(60, '.');
  t.Tmux({"set-buffer", "--", line});
  t.Tmux({"paste-buffer", "-p", "-d", ";", "send-keys", "Enter"});
  ASSERT_TRUE(t.WaitFor("Invalid number of parameters")) << Joined(t.Capture());
  std::vector<std::string> pane = t.Capture();
  ASSERT_GE(pane.size(), 3u);
  EXPECT_EQ(pane[0], "C:\\>" + line) << Joined(pane);
  EXPECT_EQ(pane[1], "Invalid number of parameters") << Joined(pane);
  EXPECT_EQ(pane[2], "C:\\>") << Joined(pane);
  t.SendLiteral("EXIT\r");
}

// tmux's own TERM names no bracketed paste in terminfo; asked for all the same, it marks
// pastes, so nine commands pasted at once all run. A burst of keys past the type-ahead
// that comes unmarked keeps its whole lines that fit and loses the rest, never half a
// line that would join the next command typed.
TEST(TerminalFrontEnd, PastesRunWholeWhereTerminfoNamesNoBracketedPaste) {
  TmuxSession t(80, 40, {}, "screen-256color");
  ASSERT_TRUE(t.WaitFor("C:\\>"));
  auto dir = [](char set, int i) { return std::string("SET") + set + ".00" + std::to_string(i); };
  auto lines = [&](char set) {
    std::string text;
    for (int i = 1; i <= 9; ++i) text += "MD " + dir(set, i) + "\n";  // 12 keys a line
    return text;
  };
  auto lower = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  auto exists = [&](const std::string& name) {
    struct stat st {};
    return stat((t.driveC() / lower(name)).c_str(), &st) == 0;
  };
  t.Paste(lines('A'));
  ASSERT_TRUE(t.WaitFor("C:\\>MD " + dir('A', 9))) << Joined(t.Capture());
  ASSERT_TRUE(t.WaitFor("C:\\>", 2000));
  for (int i = 1; i <= 9; ++i) EXPECT_TRUE(exists(dir('A', i))) << dir('A', i);

  t.Tmux({"set-buffer", "--", lines('B')});
  t.Tmux({"paste-buffer", "-d"});  // unmarked, as from a terminal that cannot mark it
  ASSERT_TRUE(t.WaitFor("C:\\>MD " + dir('B', 5))) << Joined(t.Capture());
  usleep(100000);  // typed later by hand, after the burst
  t.SendLiteral("VER\r");
  ASSERT_TRUE(t.WaitFor("KOVA Version 1.00")) << Joined(t.Capture());
  std::vector<std::string> pane = t.Capture();
  // The type-ahead holds five whole lines: those run (more when the terminal hands the
  // burst over in pieces the shell takes in between), and no line runs cut short, alone
  // or joined to the next command.
  int ran = 0;
  while (ran < 9 && exists(dir('B', ran + 1))) ++ran;
  EXPECT_GE(ran, 5) << Joined(pane);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(t.driveC().path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 9 + ran) << Joined(pane);
  EXPECT_EQ(RowsContaining(pane, "C:\\>VER"), 1) << Joined(pane);
  t.SendLiteral("EXIT\r");
}

TEST(TerminalFrontEnd, AllEightyColumnsShowAtTheCommonSizes) {
  for (int rows : {24, 25}) {
    TmuxSession t(80, rows);
    ASSERT_TRUE(t.WaitFor("C:\\>"));
    std::string digits;
    for (int i = 0; i < 76; ++i) digits += static_cast<char>('0' + i % 10);
    t.Paste(digits);  // the prompt's four columns and 76 more
    std::string row = "C:\\>" + digits;
    ASSERT_TRUE(t.WaitFor(row)) << Joined(t.Capture());
    std::vector<std::string> pane = t.Capture();
    EXPECT_EQ(pane[0], row);  // column 80 is the screen's, not a scroll bar's
    // The bottom row is the horizontal bar; no row holds a vertical one.
    EXPECT_EQ(RowsContaining(pane, "▲"), 0) << Joined(pane);
    EXPECT_EQ(RowsContaining(pane, "►"), 1) << Joined(pane);
    // Shrunk to one cell and back, the view comes back with the prompt in it.
    for (auto [c, r] : {std::pair{1, 1}, {10, 2}, {80, rows}}) {
      t.Tmux({"resize-window", "-x", std::to_string(c), "-y", std::to_string(r)});
      usleep(100000);
    }
    EXPECT_TRUE(t.WaitFor(row)) << Joined(t.Capture());
    t.SendKeys("Escape");
    t.SendLiteral("EXIT\r");
  }
  // A terminal wider than the screen keeps the vertical bar in its spare column.
  TmuxSession wide(81, 24);
  ASSERT_TRUE(wide.WaitFor("C:\\>"));
  EXPECT_TRUE(wide.WaitFor("▲")) << Joined(wide.Capture());
  wide.SendLiteral("EXIT\r");
}

TEST(TerminalFrontEnd, InactiveWindowSaysSoAndItsCloseBoxClosesIt) {
  TmuxSession t(80, 25);
  ASSERT_TRUE(t.WaitFor("C:\\>"));
  t.SendKeys("C-c");
  ASSERT_TRUE(t.WaitFor("(Inactive KOVA)")) << Joined(t.Capture());
  std::vector<std::string> pane = t.Capture();
  ASSERT_EQ(pane.size(), 25u);
  EXPECT_NE(pane[24].find("(Inactive KOVA)"), std::string::npos) << Joined(pane);
  EXPECT_NE(pane[24].find("Alt+Space"), std::string::npos);
  EXPECT_EQ(pane[24].substr(pane[24].size() - 3), "[X]");
  // Typing does nothing now; the close box ends the program.
  t.SendLiteral("VER\r");
  usleep(200000);
  EXPECT_EQ(RowsContaining(t.Capture(), "KOVA Version"), 0);
  t.SendLiteral("\x1b[<0;80;25M\x1b[<0;80;25m");
  // tmux may not tell the status of a program that closed its terminal before it ended;
  // the status is checked on a terminal of the test's own below.
  EXPECT_TRUE(WaitDead(t)) << Joined(t.Capture());
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(TerminalFrontEnd, Vt100GetsNoColourSequencesItCannotShow) {
  TmuxSession t(80, 25, {}, "vt100");
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  std::string file = t.home() / "out.bin";
  t.Tmux({"pipe-pane", "-O", "cat >> '" + file + "'"});
  usleep(200000);
  // Black on white, then red: frames that a colour terminal would get colours for.
  t.SendLiteral("COLOR 0 0 0 255 255 255\r");
  ASSERT_TRUE(t.WaitFor("C:\\>COLOR 0 0 0 255 255 255"));
  t.SendLiteral("COLOR 255 0 0\r");
  ASSERT_TRUE(t.WaitFor("C:\\>COLOR 255 0 0"));
  t.Tmux({"resize-window", "-x", "70", "-y", "20"});  // a whole frame again
  usleep(300000);
  std::string before = ReadAll(file);
  EXPECT_EQ(before.find('\a'), std::string::npos);
  t.SendLiteral("\xe4\xb8\xad");  // a character the Windows character set lacks: a beep
  for (int i = 0; i < 100 && ReadAll(file).find('\a') == std::string::npos; ++i) usleep(20000);
  t.SendLiteral("EXIT\r");
  ASSERT_TRUE(WaitDead(t));
  usleep(100000);
  std::string out = ReadAll(file);
  ASSERT_NE(out.find("COLOR 255 0 0"), std::string::npos) << out.size();
  EXPECT_NE(out.find('\a'), std::string::npos);
  // Bracketed paste is asked for all the same: a terminal that lacks it ignores the request.
  for (const char* seq : {"\x1b[?1049", "\x1b[?1000", "\x1b[?25l", "\x1b]0;"}) {
    EXPECT_EQ(out.find(seq), std::string::npos) << "sent: " << seq;
  }
  // Every SGR sent is a reset or reverse video: no colour of any depth.
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    std::string sgr = out.substr(at, end + 1 - at);
    EXPECT_TRUE(sgr == "\x1b[m" || sgr == "\x1b[7m") << "sent: ESC" << sgr.substr(1);
  }
  EXPECT_NE(out.find("\x1b[7m"), std::string::npos);  // dark on light is reverse video
}

// Runs kova with stdin from /dev/null, or on a terminal of its own (a pseudo-terminal,
// with TERM set as given) when term is not empty; gives the exit status and what it wrote
// (on the terminal, stdout and stderr are one).
int RunKova(const std::vector<std::string>& args, std::string& out, std::string& err,
            const std::string& term = "", const std::vector<std::string>& keys = {}) {
  int o[2], e[2];
  if (pipe(o) != 0 || pipe(e) != 0) return -1;
  int master = -1;
  std::string slave;
  if (!term.empty()) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    slave = ptsname(master);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (term.empty()) {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
  } else {
    for (int fd = 0; fd < 3; ++fd) {
      posix_spawn_file_actions_addopen(&fa, fd, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    }
    posix_spawn_file_actions_addclose(&fa, master);
  }
  posix_spawn_file_actions_addclose(&fa, o[0]);
  posix_spawn_file_actions_addclose(&fa, e[0]);
  std::vector<std::string> all = {KOVA_TERMINAL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // No display either: with one, a kova started off a terminal opens a desktop window.
  for (char** v = environ; *v != nullptr; ++v) {
    std::string var = *v;
    if (var.rfind("DISPLAY=", 0) == 0 || var.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    if (term.empty() || var.rfind("TERM=", 0) != 0) env.push_back(var);
  }
  if (!term.empty()) env.push_back("TERM=" + term);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(o[1]);
  close(e[1]);
  auto drain = [](int fd, std::string& text) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
  };
  int status = 0;
  if (master >= 0) {
    // The keys go in a fifth of a second apart while the output is read; the program has
    // ten seconds to end.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    size_t next = 0;
    bool ended = rc != 0;
    for (int tick = 0; tick < 500 && !ended; ++tick) {
      usleep(20000);
      ssize_t n;
      while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
      if (next < keys.size() && tick % 10 == 9) {
        ssize_t put = write(master, keys[next].data(), keys[next].size());
        EXPECT_EQ(put, static_cast<ssize_t>(keys[next].size()));
        ++next;
      }
      ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    drain(master, out);
    drain(o[0], err);
    close(e[0]);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  drain(o[0], out);
  drain(e[0], err);
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalFrontEnd, ArgumentsAndPlacesItCannotRun) {
  std::string out, err;
  EXPECT_EQ(RunKova({"--version"}, out, err), 0);
  EXPECT_EQ(out, "KOVA Version 1.00\n");
  EXPECT_EQ(err, "");
  out.clear();
  EXPECT_EQ(RunKova({"--help"}, out, err), 0);
  EXPECT_EQ(out.rfind("Usage: kova", 0), 0u) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // Not a terminal (and no display): one line on stderr, nothing on stdout, status 1;
  // other arguments are ignored.
  out.clear();
  EXPECT_EQ(RunKova({"--no-such-option"}, out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "kova: standard input and output must be a terminal\n");
  // A terminal that cannot move the cursor, or a type terminfo does not know, is refused
  // in so many words, with nothing else written to it.
  struct Case {
    const char* term;
    const char* message;
  };
  const Case cases[] = {
      {"dumb",
       "kova: the terminal type \"dumb\" cannot move the cursor, which the shell needs\r\n"},
      {"no-such-term",
       "kova: the terminal type \"no-such-term\" is not in the terminfo database\r\n"},
  };
  for (const Case& c : cases) {
    out.clear();
    EXPECT_EQ(RunKova({}, out, err, c.term), 1) << c.term;
    EXPECT_EQ(out, c.message);
  }
  // Stopped with Ctrl+C and closed with the close box (the terminal tells no size: 80x24),
  // the program ends with 255; EXIT ends it with 0.
  out.clear();
  EXPECT_EQ(RunKova({}, out, err, "xterm-256color", {"\x03", "\x1b[<0;80;24M\x1b[<0;80;24m"}), 255);
  EXPECT_NE(out.find("(Inactive KOVA)"), std::string::npos);
  out.clear();
  EXPECT_EQ(RunKova({}, out, err, "xterm-256color", {"EXIT\r"}), 0);
}

}  // namespace
}  // namespace kova::test
