// The extension language on the whole shell: pipes, chaining, escapes, variables, the new
// command words and bad input, each with what the window shows and the status left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "extensions/ext_session.h"

namespace kova::test {
namespace {

// Command lines are typed into a live shell with Run, and what each one printed and left as status
// is compared through RunInOrder. The shell keeps its variables, current directory and files
// between lines, so the order of a table is part of the test: a row often reads what the row
// before it set. Host files written to drive C give the pipelines their input, and files written
// by redirection are read back from the host side. The paging tests go below this and look at the
// picture row by row while sending single keys.
struct Case {
  const char* line;
  std::vector<std::string> rows;
  int status;
};

// Runs the cases in order in one shell (a case may stand on what an earlier one did).
void RunInOrder(ShellSession& sh, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    sh.Run(c.line);
    EXPECT_EQ(sh.Output(c.line), c.rows) << c.line << "\n" << Joined(sh.Screen());
    // The status is asked for outside the command line, so reading it does not disturb the
    // %ERRORLEVEL% that the next case may look at.
    EXPECT_EQ(sh.Ask("status"), std::to_string(c.status) + "\n") << c.line;
  }
}

TEST(Language, PipesBetweenBuiltInsAndPrograms) {
  ShellSession sh(ExtensionsOn());
  WriteHostFile(sh.driveC() + "/in.txt", "pear\napple\nfig\n");
  // TYPE prints its heading and file count when it writes to the window, but not into a pipe or a
  // file. In the CON case the text goes to the window and the next stage gets an empty input, so
  // wc counts 0. VER prints three groups of three words, which makes 9.
  RunInOrder(sh, {
                     {"TYPE IN.TXT | sort", {"apple", "fig", "pear"}, 0},
                     {"TYPE IN.TXT|sort|head -1", {"apple"}, 0},
                     {"sort IN.TXT | MORE", {"apple", "fig", "pear"}, 0},
                     {"TYPE IN.TXT | MORE", {"pear", "apple", "fig"}, 0},
                     {"ECHO one | sort | MORE", {"one"}, 0},
                     {"VER | wc -w", {"9"}, 0},
                     {"sort < IN.TXT | tail -1", {"pear"}, 0},
                     {"ECHO a > CON | sort", {"a"}, 0},  // the window; sort reads nothing
                     {"TYPE IN.TXT > CON | wc -l",
                      {"C:\\IN.TXT => CON", "pear", "apple", "fig", "        1 File(s) typed", "0"},
                      0},
                     // The status is the last stage's.
                     {"TYPE IN.TXT | false", {}, 1},
                     {"false | TYPE IN.TXT > NUL", {}, 0},
                     {"ls NOSUCH | sort",
                      {"/usr/bin/ls: cannot access 'NOSUCH': No such file or directory"},
                      0},
                     // A stage that ends early blocks none of the others.
                     {"yes | head -2", {"y", "y"}, 0},
                     {"nosuch | sort", {"Bad command or file name"}, 0},
                 });
}

TEST(Language, NothingAStageLeftRunningOutlivesThePipeline) {
  ShellSession sh(ExtensionsOn());
  // The background child holds the window's pipe open: the line still ends with its
  // program, and the child is hung up with it.
  RunInOrder(sh, {{"sh -c \"sleep 37.25 & echo started\" 2> NUL", {"started"}, 0}});
  // The child may take a moment to die, so it gets up to 100 looks 20 ms apart, about two seconds.
  // The unusual 37.25 keeps other sleep processes on the host from being counted.
  for (int i = 0; i < 100 && ProcessesRunning("sleep", "37.25") > 0; ++i) usleep(20000);
  EXPECT_EQ(ProcessesRunning("sleep", "37.25"), 0);
}

TEST(Language, APipeNeitherLosesNorReordersData) {
  ShellSession sh(ExtensionsOn());
  std::string big;
  // About 7.7 million bytes, far more than a pipe holds, so the stages must take turns many times.
  // The number in front of each line makes a lost or swapped piece show up in the comparison.
  for (int i = 0; i < 200000; ++i) big += std::to_string(i) + " a line of text to fill the pipe\n";
  WriteHostFile(sh.driveC() + "/big.txt", big);
  // Built-in -> program -> built-in: each stage waits on none that cannot run yet.
  for (const char* line : {"TYPE BIG.TXT | cat > OUT.TXT", "TYPE BIG.TXT | cat | MORE > OUT.TXT",
                           "cat BIG.TXT | MORE | cat > OUT.TXT", "TYPE BIG.TXT | MORE > OUT.TXT"}) {
    sh.Run(line);
    EXPECT_EQ(sh.Ask("status"), "0\n") << line;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts of several megabytes.
    EXPECT_TRUE(ReadHostFile(sh.driveC() + "/out.txt") == big) << line;
  }
}

TEST(Language, NoStageWaitsOnOneThatCannotRunYet) {
  ShellSession sh(ExtensionsOn());
  std::string big;
  // The text has to be larger than a pipe's buffer, or TYPE could finish without anyone reading
  // and the case of a blocked writer would not arise.
  for (int i = 0; i < 100000; ++i) big += std::to_string(i) + " a line to fill the pipe\n";
  WriteHostFile(sh.driveC() + "/big.txt", big);
  // yes never reads what TYPE writes for it; head ends it.
  RunInOrder(sh, {{"TYPE BIG.TXT | yes | head -2", {"y", "y"}, 0},
                  {"TYPE BIG.TXT | yes | head -2 | MORE", {"y", "y"}, 0},
                  {"TYPE BIG.TXT | sleep 0.2 | MORE", {}, 0}});
}

// The resident size of a process, in kB.
long ResidentKb(pid_t pid) {
  // The kernel writes the line as a label, blanks, a number and kB. Dropping the six characters of
  // VmRSS: leaves text from which stol skips the blanks and stops at the unit.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  // Reached when the process is gone or its status has no such line.
  return -1;
}

TEST(Language, AProgramThatNeverEndsIsHeldBackWhileMoreWaits) {
  ShellSession sh(ExtensionsOn());
  Picture p = sh.Run("yes | MORE");
  EXPECT_EQ(p.rows.back(), "-- More --") << Joined(p.rows);
  usleep(500000);  // yes writes on while the page waits for a key
  // 64 MiB in kB. yes writes without end, so a shell that took everything in while the page waits
  // would grow with each moment; held back, the program blocks on a full pipe instead.
  EXPECT_LT(ResidentKb(sh.pid()), 64 * 1024);
  sh.Type("q");
  EXPECT_EQ(sh.Dump().rows.back(), "C:\\>");
}

TEST(Language, ChainingAndEscapes) {
  ShellSession sh(ExtensionsOn());
  // && and || have equal rank and are worked from left to right on the latest status. In VER > NUL
  // || ECHO skipped && ECHO then, VER leaves 0, the first ECHO is passed over, the 0 stands, and
  // the second ECHO runs. With CD NOWHERE in front, the 1 passes over ECHO a and still holds when
  // || is reached, so b is printed.
  RunInOrder(sh, {
                     {"VER > NUL && ECHO yes", {"yes"}, 0},
                     {"CD NOWHERE && ECHO yes", {"Invalid directory"}, 1},
                     {"CD NOWHERE || ECHO no", {"Invalid directory", "no"}, 0},
                     {"CD NOWHERE & ECHO always", {"Invalid directory", "always"}, 0},
                     {"VER > NUL || ECHO skipped && ECHO then", {"then"}, 0},
                     // A built-in has one stream: its failure line goes where its output goes.
                     {"CD NOWHERE > NUL && ECHO a || ECHO b", {"b"}, 0},
                     {"false > NUL || true > NUL && ECHO ran", {"ran"}, 0},
                     {"sh -c \"exit 7\" > NUL || ECHO seven", {"seven"}, 0},
                     {"ECHO a ^& b ^| c ^> d", {"a & b | c > d"}, 0},
                     {"ECHO \"a & b\"", {"\"a & b\""}, 0},
                     {"ECHO a&&ECHO b", {"a", "b"}, 0},
                 });
}

TEST(Language, StatusesAndErrorlevel) {
  ShellSession sh(ExtensionsOn());
  // ECHO itself leaves 0, so every %ERRORLEVEL% is read directly after the command it is about. A
  // program ended by a signal gives 128 plus the signal's number: SIGTERM is 15, hence 143.
  RunInOrder(sh, {
                     {"CD NOWHERE", {"Invalid directory"}, 1},
                     {"ECHO %ERRORLEVEL%", {"1"}, 0},
                     {"sh -c \"exit 3\" > NUL", {}, 3},
                     {"ECHO %errorlevel%", {"3"}, 0},
                     {"sh -c \"kill -TERM $$\" > NUL", {}, 143},
                     {"ECHO %ERRORLEVEL%", {"143"}, 0},
                 });
}

TEST(Language, Variables) {
  ShellSession sh(ExtensionsOn());
  sh.Run("MD SUB");
  // A variable keeps the spelling it was first given, so setting Greeting changes GREETING, and
  // SET GREET finds it by its beginning. A name that is not defined stays on the line as typed. In
  // SET AMP=a&b the & splits the line: AMP becomes a, and b is then looked for as a program, which
  // is where the status 1 comes from.
  RunInOrder(sh, {
                     {"SET GREETING=hello world", {}, 0},
                     {"ECHO [%GREETING%] [%greeting%]", {"[hello world] [hello world]"}, 0},
                     {"SET greeting", {"GREETING=hello world"}, 0},
                     {"SET Greeting=changed", {}, 0},
                     {"SET GREET", {"GREETING=changed"}, 0},
                     {"ECHO %UNDEFINED% 50% done", {"%UNDEFINED% 50% done"}, 0},
                     {"SET GREETING=", {}, 0},
                     {"ECHO %GREETING%", {"%GREETING%"}, 0},
                     {"SET GREETING", {"Environment variable GREETING not defined"}, 1},
                     {"SET =x", {"The syntax of the command is incorrect."}, 1},
                     {"SET AMP=a&b", {"b.exe", "Bad command or file name"}, 1},  // & chains
                     {"SET AMP", {"AMP=a"}, 0},
                     {"SET AMP=a^&b", {}, 0},
                     {"ECHO %AMP%", {"a&b"}, 0},
                 });
  // Expanded values are text: their operators run nothing.
  sh.Run("SET \"AMP=x ^& ECHO injected\"");
  // Inside the quotes the caret is kept as a character, so the value holds both ^ and &. Neither
  // may act when the value is put into the line: one row comes out and no second ECHO runs.
  RunInOrder(sh, {{"ECHO %AMP%", {"x ^& ECHO injected"}, 0}});
  sh.Run("CD SUB");
  RunInOrder(sh, {{"ECHO %CD%", {"C:\\SUB"}, 0},
                  {"ECHO %DATE% %TIME%", {"Thu 03-07-1991 09:05:03.07"}, 0}});
}

TEST(Language, ProgramsGetTheEnvironmentAndPathChangesTheSearchAtOnce) {
  TempDir c;  // filled before the start, so the first look at it sees it all
  c.Write("tools/hello", "#!/bin/sh\necho \"hello $KOVA_TEST\"\n", 0755);
  SessionOptions o = ExtensionsOn();
  o.drives = {{'C', c.path()}};
  ShellSession sh(o);
  // The same hello fails before PATH is set and runs after it, with no restart between. sh is used
  // before the change because C:\TOOLS alone no longer leads to it; MORE is built in and needs no
  // PATH. The last row starts hello without a pipe, so both ways of launching pass the environment
  // on.
  RunInOrder(sh, {
                     {"SET KOVA_TEST=from kova", {}, 0},
                     {"sh -c \"echo $KOVA_TEST\" | MORE", {"from kova"}, 0},
                     {"hello | MORE", {"Bad command or file name"}, 0},
                     {"SET PATH=C:\\TOOLS", {}, 0},
                     {"SET PATH", {"PATH=C:\\TOOLS"}, 0},
                     {"hello | MORE", {"hello from kova"}, 0},
                     {"hello > OUT.TXT", {}, 0},
                 });
  EXPECT_EQ(ReadHostFile(sh.driveC() + "/out.txt"), "hello from kova\n");
}

TEST(Language, NewWords) {
  ShellSession sh(ExtensionsOn());
  sh.Run("MD ONE");
  sh.Run("MD TWO");
  RunInOrder(sh, {
                     {"ECHO", {"ECHO is on."}, 0},
                     {"ECHO.", {""}, 0},
                     {"ECHO.text", {"text"}, 0},
                     {"ECHO   spaced  out", {"  spaced  out"}, 0},
                     {"PUSHD ONE", {}, 0},
                     {"CD", {"C:\\ONE"}, 0},
                     {"PUSHD \\TWO", {}, 0},
                     {"PUSHD", {"C:\\ONE", "C:\\"}, 0},
                     {"POPD", {}, 0},
                     {"CD", {"C:\\ONE"}, 0},
                     {"POPD", {}, 0},
                     {"CD", {"C:\\"}, 0},
                     {"PUSHD NOWHERE", {"Invalid directory"}, 1},
                     {"PUSHD", {}, 0},
                     {"TITLE My shell", {}, 0},
                 });
  EXPECT_EQ(sh.Dump().title, "My shell");
  // START does not wait: the prompt is back while the program still runs.
  sh.Run("START sleep 5");
  std::vector<std::string> out = sh.Output("START sleep 5");
  // The count is checked first because both rows are read by index below.
  ASSERT_EQ(out.size(), 2u) << Joined(out);
  EXPECT_EQ(out[0], "sleep.exe 5");
  // The code after the equals sign differs from run to run, so just the beginning of the row is
  // compared.
  EXPECT_EQ(out[1].rfind("WinExec successful, Return Code = ", 0), 0u) << out[1];
  sh.Run("START nosuch");
  EXPECT_EQ(sh.Output("START nosuch"),
            (std::vector<std::string>{"nosuch.exe", "Bad command or file name"}));
}

TEST(Language, TheListingAddsTheNewWordsAfterItsOwnRows) {
  // A second shell without the setting supplies the rows to expect, so the test does not have to
  // know the basic listing.
  ShellSession off;
  off.Run("?");
  std::vector<std::string> plain = off.Output("?");
  ShellSession on(ExtensionsOn());
  on.Run("?");
  std::vector<std::string> rows = on.Output("?");
  // Seven new words at six to a row need two more rows. The size must be right before the slice
  // and the two indexed rows below are taken.
  ASSERT_EQ(rows.size(), plain.size() + 2) << Joined(rows);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + plain.size()), plain);
  EXPECT_EQ(rows[plain.size()], "ECHO       MORE       POPD       PUSHD      SET        START");
  EXPECT_EQ(rows[plain.size() + 1], "TITLE");
}

TEST(Language, MorePagesInTheWindow) {
  ShellSession sh(ExtensionsOn());
  std::string lines;
  // 60 lines make pages of 24, 24 and 12, so the prompt is still up after the second page and
  // there is something left for q to stop.
  for (int i = 1; i <= 60; ++i) lines += std::to_string(i) + "\n";
  WriteHostFile(sh.driveC() + "/lines.txt", lines);
  for (const char* line : {"TYPE LINES.TXT | MORE", "MORE < LINES.TXT", "MORE LINES.TXT"}) {
    Picture p = sh.Run(line);
    std::vector<std::string> rows = p.rows;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "-- More --") << line << "\n" << Joined(rows);
    // The prompt takes the bottom row, so the last line of the page is the row above it.
    EXPECT_EQ(rows[rows.size() - 2], "24") << line;
    sh.Type(" ");  // any key: the next page, the prompt taken off again
    p = sh.Dump();
    EXPECT_EQ(p.rows.back(), "-- More --") << Joined(p.rows);
    EXPECT_EQ(p.rows[p.rows.size() - 2], "48");
    std::vector<std::string> screen = sh.Screen();
    // The search runs from the bottom because earlier passes of the loop left their own 24 on the
    // screen. In a reverse iterator one step back is one row further down, so at24 - 1 is the row
    // after 24, which must be 25 and not a leftover prompt.
    auto at24 = std::find(screen.rbegin(), screen.rend(), "24");
    ASSERT_NE(at24, screen.rend());
    EXPECT_EQ(*(at24 - 1), "25") << "no prompt left between the pages";
    sh.Type("q");  // stops
    p = sh.Dump();
    EXPECT_EQ(p.rows.back(), "C:\\>") << Joined(p.rows);
    EXPECT_EQ(sh.Ask("status"), "0\n");
  }
  sh.Type("MORE LINES.TXT\r");
  sh.Type("\x1b");  // Esc stops too
  EXPECT_EQ(sh.Dump().rows.back(), "C:\\>");
  RunInOrder(sh, {{"MORE NOSUCH.TXT", {"File not found - NOSUCH.TXT"}, 1}});
}

TEST(Language, BadInputChangesNothing) {
  ShellSession sh(ExtensionsOn());
  WriteHostFile(sh.driveC() + "/keep.txt", "kept\n");
  const std::string incorrect = "The syntax of the command is incorrect.";
  std::string hundred = "ECHO x";
  for (int i = 1; i < 100; ++i) hundred += "|x";  // 100 stages in 204 characters
  // KEEP.TXT is the target in several refused lines, and its old contents are checked at the end:
  // a line must be found wrong before any of its redirections is opened, or the file would already
  // be cut to nothing.
  RunInOrder(sh, {
                     {"ECHO \"open > KEEP.TXT", {incorrect}, 1},
                     {">", {incorrect}, 1},
                     {"ECHO x >", {incorrect}, 1},
                     {"ECHO x > | sort", {incorrect}, 1},
                     {"| |", {"| was unexpected at this time."}, 1},
                     {"ECHO x > KEEP.TXT |", {incorrect}, 1},
                     {"&& ECHO x > KEEP.TXT", {"&& was unexpected at this time."}, 1},
                     {"ECHO 100% > KEEP2.TXT", {}, 0},  // no closing %: as typed, as in cmd
                 });
  // Lines wider than the window: the message is the row above the next prompt.
  auto lastMessage = [&sh](const std::string& line) {
    // Typed in pieces the console's key queue holds.
    for (size_t at = 0; at < line.size(); at += 50) sh.Type(line.substr(at, 50));
    // The empty Run supplies the Enter for the text typed above.
    std::vector<std::string> rows = sh.Run("").rows;
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    // With blank rows dropped, the last row is the new prompt and the one before it the message.
    // Fewer than two rows give an empty string, so the comparison fails and nothing is read out of
    // range.
    return rows.size() >= 2 ? rows[rows.size() - 2] : std::string();
  };
  EXPECT_EQ(lastMessage(hundred), "Too many commands in one pipeline.");
  EXPECT_EQ(sh.Ask("status"), "1\n");
  // The limit applies to the line after expansion: setting L takes 206 characters and is accepted,
  // while the short ECHO line grows past 400 once L is put in twice and is refused.
  lastMessage("SET L=" + std::string(200, 'x'));
  EXPECT_EQ(lastMessage("ECHO %L%%L% > KEEP.TXT"), "The input line is too long.");
  EXPECT_EQ(sh.Ask("status"), "1\n");
  EXPECT_EQ(ReadHostFile(sh.driveC() + "/keep.txt"), "kept\n");
  EXPECT_EQ(ReadHostFile(sh.driveC() + "/keep2.txt"), "100%\n");
  // The full listing shows that no refused line made a file of its own under some other name.
  EXPECT_EQ(HostNames(sh.driveC()), (std::vector<std::string>{"keep.txt", "keep2.txt"}));
}

}  // namespace
}  // namespace kova::test
