// Started programs on the whole shell: what a program writes on its pty lands in the
// window after the outcome line (as the program's terminal finally showed it), a failure
// or a signal is named on a line of its own, and programs that stop, leave children
// behind, close their output, flood or write garbage never hold the shell.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/shell_session.h"

namespace kova::test {
namespace {

using Rows = std::vector<std::string>;

bool IsSuccess(const std::string& row) {
  return row.rfind("WinExec successful, Return Code = ", 0) == 0;
}

// A drive C holding shell scripts as the programs to start.
struct ProgramsFixture {
  TempDir c;

  void Script(const std::string& name, const std::string& body) const {
    c.Write(name, "#!/bin/sh\n" + body);
    chmod((c / name).c_str(), 0755);
  }

  SessionOptions Options(std::vector<std::string> settings = {}) const {
    SessionOptions o;
    o.drives = {{'C', c.path()}};
    o.settings = std::move(settings);
    return o;
  }
};

// The rows a started program's command wrote: its echo and outcome line first, then the
// rest, checked to be in that order.
Rows AfterOutcome(ShellSession& sh, const std::string& name) {
  Rows out = sh.Output(name);
  if (out.size() < 2 || out[0] != name + ".exe" || !IsSuccess(out[1])) {
    ADD_FAILURE() << "no echo and outcome first:\n" << Joined(out);
    return {};
  }
  return Rows(out.begin() + 2, out.end());
}

TEST(StartedPrograms, TheTextTheyLeaveFollowsTheOutcomeLine) {
  struct Case {
    const char* name;
    std::string body;
    Rows rows;  // after the outcome line
  };
  const Case cases[] = {
      {"lines", "echo one; echo two\n", {"one", "two"}},
      {"progress", "printf '10%%\\r50%%\\r100%%\\n'\n", {"100%"}},
      {"colours",
       "printf '\\033[1;31mred\\033[0m plain\\n abc\\033[2Dz\\n\\033[2K\\rredrawn\\n'\n",
       {"red plain", " azc", "redrawn"}},
      {"fullscr", "printf '\\033[?1049h\\033[Hfull screen text\\033[?1049l'\n", {}},
      {"cafe", "printf 'caf\\303\\251 \\346\\227\\245 \\377end\\n'\n", {"caf\xc3\xa9 ?? ?end"}},
      {"stops", "echo before; kill -STOP $$; echo after\n", {"before", "after"}},
      {"failing", "echo trying; exit 3\n", {"trying", "failing ended with exit code 3"}},
      {"killed", "kill -TERM $$\n", {"killed ended by signal 15 (Terminated)"}},
  };
  ProgramsFixture fx;
  for (const Case& c : cases) fx.Script(c.name, c.body);
  ShellSession sh(fx.Options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sh.Run(c.name);
    EXPECT_EQ(AfterOutcome(sh, c.name), c.rows) << Joined(sh.Screen());
  }
}

TEST(StartedPrograms, ADocumentOpensOnTheSameRoad) {
  ProgramsFixture fx;
  fx.Script("shows", "cat \"$1\"; exit 1\n");
  fx.c.Write("readme.txt", "first line\nsecond line\n");
  SessionOptions o = fx.Options();
  o.winIni = "[Extensions]\ntxt=shows ^.txt\n";
  ShellSession sh(o);
  sh.Run("readme.txt");
  Rows rows = sh.Output("C:\\>readme.txt");  // the echo ends as the typed line does
  ASSERT_EQ(rows.size(), 5u) << Joined(rows);
  EXPECT_EQ(rows[0], "shows readme.txt");
  EXPECT_TRUE(IsSuccess(rows[1])) << rows[1];
  EXPECT_EQ(rows[2], "first line");
  EXPECT_EQ(rows[3], "second line");
  EXPECT_EQ(rows[4], "shows ended with exit code 1");
}

TEST(StartedPrograms, KeysReachTheProgramAndCtrlCEndsItNotTheShell) {
  ProgramsFixture fx;
  fx.Script("asks", "read answer; echo \"got $answer\"\n");
  ShellSession sh(fx.Options());
  sh.Type("asks\r");
  sh.Type("yes\r");
  sh.Dump();
  EXPECT_EQ(AfterOutcome(sh, "asks"), (Rows{"yes", "got yes"}));

  auto start = std::chrono::steady_clock::now();
  sh.Type("sleep 30\r");  // the host's own sleep, along PATH
  sh.Type("\x03");
  sh.Dump();
  Rows rows = sh.Output("sleep 30");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << Joined(rows);
  ASSERT_EQ(rows.size(), 4u) << Joined(rows);
  EXPECT_EQ(rows[0], "sleep.exe 30");
  EXPECT_TRUE(IsSuccess(rows[1])) << rows[1];
  EXPECT_EQ(rows[2], "^C");  // the pty's own echo of the key
  EXPECT_EQ(rows[3], "sleep ended by signal 2 (Interrupt)");
  EXPECT_TRUE(sh.Running());
  sh.Run("VER");
  ASSERT_EQ(sh.Output("VER").size(), 1u);
}

// Until the started program has made path (it is then ready for its input), or 20 s.
void WaitForFile(const std::filesystem::path& path) {
  auto start = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(path) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A key reaches the program as its terminal's modes say: Up is ESC O A once the program
// switched on application cursor keys (as less and vim do), ESC [ A otherwise.
TEST(StartedPrograms, KeysFollowTheModesTheProgramSet) {
  ProgramsFixture fx;
  // "ready" says the mode was written and the program reads raw bytes.
  const std::string reads =
      "stty -echo -icanon min 3\n: > ready\n"
      "k=$(dd bs=3 count=1 2>/dev/null | od -An -tx1)\necho \"read$k\"\n";
  fx.Script("appkeys", "printf '\\033[?1h'\n" + reads);
  fx.Script("normkeys", reads);
  ShellSession sh(fx.Options());
  const std::pair<std::string, std::string> cases[] = {
      {"appkeys", "read 1b 4f 41"},
      {"normkeys", "read 1b 5b 41"},
  };
  for (const auto& [name, row] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(fx.c / "ready");
    sh.Type(name + "\r");
    WaitForFile(fx.c / "ready");
    sh.Key("UP");
    EXPECT_EQ(AfterOutcome(sh, name), Rows{row});
  }
}

// A paste reaches the program as a terminal sends it: between the bracketed-paste markers
// only once the program switched them on (as vim and readline do), line ends as CR, and
// an end marker inside the text taken out, so the text cannot end the bracket early.
TEST(StartedPrograms, PastesAreBracketedOnlyWhenTheProgramAskedForIt) {
  ProgramsFixture fx;
  // Reads exactly `size` raw bytes (CR kept as CR) and shows them with cat -v.
  auto reads = [](int size) {
    std::string n = std::to_string(size);
    return "stty -echo -icanon -icrnl min " + n + "\n: > ready\n" + "k=$(dd bs=" + n +
           " count=1 2>/dev/null | cat -v)\necho \"read $k\"\n";
  };
  fx.Script("brackets", "printf '\\033[?2004h'\n" + reads(18));
  fx.Script("plain", reads(6));
  ShellSession sh(fx.Options());
  const std::pair<std::string, std::string> cases[] = {
      {"brackets", "read ^[[200~ab^Mcde^[[201~"},
      {"plain", "read ab^Mcde"},
  };
  for (const auto& [name, row] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(fx.c / "ready");
    sh.Type(name + "\r");
    WaitForFile(fx.c / "ready");
    sh.Paste("ab\r\ncd\x1b[201~e");
    EXPECT_EQ(AfterOutcome(sh, name), Rows{row});
  }
}

TEST(StartedPrograms, WiderThanTheScreenWrapsAsTheWindowWrites) {
  ProgramsFixture fx;
  std::string line = std::string(30, 'a') + std::string(30, 'b') + std::string(40, 'c');
  fx.Script("wide", "printf '%s\\n' " + line + "\n");
  ShellSession sh(fx.Options({"ScreenWidth=40"}));
  sh.Run("wide");
  // The program's terminal is the client area, 80 wide, where the line ran on past the
  // edge: it comes back whole and the window's own writing rules wrap it at 40.
  EXPECT_EQ(AfterOutcome(sh, "wide"),
            (Rows{line.substr(0, 40), line.substr(40, 40), line.substr(80)}));
}

TEST(StartedPrograms, TheRunEndsWhenTheProgramDoesWhateverItLeavesBehind) {
  ProgramsFixture fx;
  fx.Script("leaves", "( sleep 3; echo late ) & echo done\n");
  fx.Script("closes", "exec >&- 2>&- <&-; sleep 1\n");
  ShellSession sh(fx.Options());
  auto start = std::chrono::steady_clock::now();
  sh.Run("leaves");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(AfterOutcome(sh, "leaves"), (Rows{"done"}));
  // A program that closed its output is waited for until it ends, and says nothing.
  sh.Run("closes");
  EXPECT_EQ(AfterOutcome(sh, "closes"), Rows{});
  // What the leftover writes later goes nowhere.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  sh.Run("VER");
  for (const std::string& row : sh.Screen()) EXPECT_EQ(row.find("late"), std::string::npos);
}

TEST(StartedPrograms, ClosingTheWindowHangsTheProgramUpAndEndsOneThatIgnoresIt) {
  ProgramsFixture fx;
  fx.Script("stubborn", "trap '' HUP; sleep 60\n");
  ShellSession sh(fx.Options());
  sh.Type("stubborn\r");
  sh.Close();
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(sh.Finish(), -1);  // ended by itself, not killed by the test
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST(StartedPrograms, FloodsAndGarbageKeepOnlyWhatTheScreenHolds) {
  ProgramsFixture fx;
  fx.Script("floods",
            "i=0; while [ $i -lt 3000 ]; do echo \"line $i\"; i=$((i+1)); done\n"
            "head -c 10000000 /dev/zero | tr '\\000' x; echo\n"
            "printf '\\033]0;'; head -c 3000000 /dev/zero | tr '\\000' t; printf '\\007'\n"
            "printf '\\033['; head -c 100000 /dev/zero | tr '\\000' ';'; printf 'm'\n"
            "printf '\\033P'; head -c 100000 /dev/zero | tr '\\000' q; printf '\\033\\\\'\n"
            "head -c 300000 /dev/urandom | tr -d '\\033'; printf '\\033c'\n"
            "echo last line\n");
  ShellSession sh(fx.Options({"ScreenHeight=50"}));
  sh.Run("floods");
  ASSERT_TRUE(sh.Running());
  Rows screen = sh.Screen();
  ASSERT_EQ(screen.size(), 50u);
  Rows rows = sh.Output("floods");
  ASSERT_GE(rows.size(), 1u) << Joined(screen);
  EXPECT_EQ(rows.back(), "last line") << Joined(screen);
  sh.Run("VER");
  EXPECT_EQ(sh.Output("VER").size(), 1u);
}

// Under a tight limit on its address space, a program flooding the window with random
// bytes is shown, or ended with a line that says why; the shell goes on either way.
// (AddressSanitizer reserves far more address space than any such limit.)
#ifndef __SANITIZE_ADDRESS__
TEST(StartedPrograms, AFloodUnderATightMemoryLimitIsNoEndOfTheShell) {
  ProgramsFixture fx;
  // Random bytes without escapes, and raw ones with every sequence they make (the pty's
  // echo off, or the answers to the queries among them would stand after the last line).
  // Then a reset of whatever state they left the terminal in.
  fx.Script("random",
            "head -c 50000000 /dev/urandom | tr -d '\\033'\n"
            "printf '\\030\\033c'; echo survived\n");
  fx.Script("rawbytes",
            "stty -echo\n"
            "head -c 20000000 /dev/urandom\n"
            "printf '\\030\\033\\\\\\033c'; echo survived\n");
  for (const char* name : {"random", "rawbytes"}) {
    for (rlim_t mib : {16, 32, 48}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(mib));
      ShellSession sh(fx.Options());
      struct rlimit limit {};
      ASSERT_EQ(prlimit(sh.pid(), RLIMIT_AS, nullptr, &limit), 0);
      limit.rlim_cur = mib << 20;
      ASSERT_EQ(prlimit(sh.pid(), RLIMIT_AS, &limit, nullptr), 0);
      sh.Run(name);
      ASSERT_TRUE(sh.Running()) << "ended with " << sh.Finish();
      // Its text fills the whole scroll-back: the last line stands before the prompt.
      Rows screen = sh.Screen();
      size_t prompt = screen.size();
      while (prompt > 0 && screen[prompt - 1] != "C:\\>") --prompt;
      ASSERT_GE(prompt, 2u) << Joined(screen);
      const std::string& last = screen[prompt - 2];
      EXPECT_TRUE(last == "survived" || last == std::string("Not enough memory to run ") + name)
          << last;
      sh.Run("VER");
      EXPECT_EQ(sh.Output("VER").size(), 1u);
    }
  }
}
#endif

}  // namespace
}  // namespace kova::test
