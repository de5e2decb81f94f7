// Batch files on the whole shell: each statement of the batch language with what it
// writes and the status it leaves, how batch files are found and nest, the errors that end
// one, the user's stop, and bad input (huge files and lines, endless loops, many files).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "extensions/ext_session.h"
#include "files/files_fixture.h"

namespace kova::test {
namespace {

struct BatchCase {
  const char* name;
  std::string text;  // RUN.BAT, lines joined by \n (written with CR LF ends)
  std::vector<std::string> rows;
  int status;
};

// "a\nb" becomes "a\r\nb": a last line without \n stays without an end, so the tables also cover
// scripts whose final line is not terminated. Text passed in must not hold CR LF already, or the
// CR would be doubled.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each case writes RUN.BAT (after @ECHO OFF) and runs it as RUNIT, which CALLs it, in one
// shell; the rows are those it wrote.
void RunCases(ShellSession& sh, const std::vector<BatchCase>& cases, bool echoOff = true) {
  // The CALL makes the shell come back to RUNIT when RUN.BAT ends, and %* hands on one and two.
  // The @ keeps this line out of the rows being compared.
  WriteHostFile(sh.driveC() + "/runit.bat", "@CALL RUN.BAT %*\r\n");
  for (const BatchCase& c : cases) {
    WriteHostFile(sh.driveC() + "/run.bat", CrLf((echoOff ? "@ECHO OFF\n" : "") + c.text));
    sh.Run("RUNIT one two");
    EXPECT_EQ(sh.Output("RUNIT one two"), c.rows) << c.name << "\n" << Joined(sh.Screen());
    // This is the status RUNIT leaves, which is what came back from its CALL; EXIT /B 7 in a case
    // must therefore pass through both files and show as 7.
    EXPECT_EQ(sh.Ask("status"), std::to_string(c.status) + "\n") << c.name;
  }
}

// Polls the picture until a row equals text (a batch file that never waits for a key
// answers between its lines).
bool ShowsRow(ShellSession& sh, const std::string& text) {
  // 500 looks with 10 ms between them give the shell at least five seconds before the caller is
  // told false. The whole row has to match, not a part of it.
  for (int i = 0; i < 500; ++i) {
    for (const std::string& r : sh.Dump().rows) {
      if (r == text) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The shell's drive holds two .TXT files, one .LOG file and an empty SUB, which is what the
// wildcard, EXIST and CD cases count on. SUB\*.* matches nothing, so the loop over files goes from
// B.TXT straight to C.LOG.
TEST(Batch, EachStatementWithItsOutput) {
  ShellSession sh(ExtensionsOn());
  WriteHostFile(sh.driveC() + "/a.txt", "a");
  WriteHostFile(sh.driveC() + "/b.txt", "b");
  WriteHostFile(sh.driveC() + "/c.log", "c");
  mkdir((sh.driveC() + "/sub").c_str(), 0755);
  // Some rows tell two readings apart. 10 GTR 9 holds for numbers but not for text, where 1 sorts
  // before 9. The first FOR /L ends on the largest signed 64-bit number, so the loop has to stop
  // there without stepping past it. In the block redirection case, after comes first because the
  // other words went to OUT.TXT and appear when it is typed. An undefined %NOSUCH% expands to
  // nothing in a batch file, unlike at the prompt, where it stays as typed.
  RunCases(
      sh,
      {
          {"ECHO", "ECHO hello\nECHO.\nECHO", {"hello", "", "ECHO is off."}, 0},
          {"REM and ::", "REM nothing\n:: nothing either\nECHO after", {"after"}, 0},
          {"arguments", "ECHO [%0] [%1] [%2] [%3] [%*]", {"[RUN.BAT] [one] [two] [] [one two]"}, 0},
          {"SHIFT", "SHIFT\nECHO %0 %1 %2\nSHIFT\nECHO [%1]", {"one two", "[]"}, 0},
          {"own path", "ECHO %~dp0 %~nx0 %~f0 %~n1", {"C:\\ RUN.BAT C:\\RUN.BAT one"}, 0},
          {"percent", "ECHO 100%% sure, %NOSUCH%gone", {"100% sure, gone"}, 0},
          {"GOTO", "GOTO there\nECHO skipped\n:there\nECHO arrived", {"arrived"}, 0},
          {"GOTO :label any case",
           "goto :ThErE\nECHO skipped\n:there extra words\nECHO ok",
           {"ok"},
           0},
          {"GOTO :EOF", "ECHO first\nGOTO :EOF\nECHO skipped", {"first"}, 0},
          {"IF ==",
           "IF %1==one ECHO yes\nIF %1==ONE ECHO no\nIF \"%3\"==\"\" ECHO empty",
           {"yes", "empty"},
           0},
          {"IF /I and NOT",
           "IF /I %1==ONE ECHO folded\nIF NOT %1==two ECHO not two",
           {"folded", "not two"},
           0},
          {"IF EXIST",
           "IF EXIST A.TXT ECHO a\nIF NOT EXIST NOSUCH.TXT ECHO none\nIF EXIST *.LOG ECHO log\n"
           "IF EXIST SUB\\ ECHO dir\nIF EXIST A.TXT\\ ECHO not a dir",
           {"a", "none", "log", "dir"},
           0},
          {"IF ERRORLEVEL",
           "CD NOWHERE > NUL\nIF ERRORLEVEL 1 ECHO failed\nIF NOT ERRORLEVEL 2 ECHO below 2\n"
           "VER > NUL\nIF ERRORLEVEL 1 ECHO wrong",
           {"failed", "below 2"},
           0},
          {"IF DEFINED",
           "SET SEEN=1\nIF DEFINED SEEN ECHO defined\nIF NOT DEFINED NOSUCH ECHO not\nSET SEEN=",
           {"defined", "not"},
           0},
          {"IF compare words",
           "IF 10 GTR 9 ECHO numbers\nIF abc LSS abd ECHO text\nIF 3 EQU 03 ECHO equal",
           {"numbers", "text", "equal"},
           0},
          {"IF ELSE over lines",
           "IF %1==one (\n  ECHO then 1\n  ECHO then 2\n) ELSE (\n  ECHO else\n)\n"
           "IF %1==two (ECHO then) ELSE ECHO else on one line",
           {"then 1", "then 2", "else on one line"},
           0},
          {"nested blocks",
           "IF %1==one (\n  IF %2==two (\n    ECHO both\n  )\n  ECHO (kept)\n)\nECHO out",
           {"both", "(kept)", "out"},
           0},
          {"FOR list", "FOR %%V IN (x y,z;w) DO ECHO v=%%V", {"v=x", "v=y", "v=z", "v=w"}, 0},
          {"FOR files",
           "FOR %%F IN (*.TXT SUB\\*.* *.LOG) DO ECHO %%F",
           {"A.TXT", "B.TXT", "C.LOG"},
           0},
          {"FOR block and modifiers",
           "FOR %%F IN (*.TXT) DO (\n  ECHO name %%~nF\n  ECHO ext %%~xF\n)",
           {"name A", "ext .TXT", "name B", "ext .TXT"},
           0},
          {"FOR in FOR, IF in FOR",
           "FOR %%A IN (1 2) DO FOR %%B IN (x y) DO ECHO %%A%%B\n"
           "FOR %%F IN (*.TXT NOSUCH.TXT) DO IF EXIST %%F (ECHO %%F is there) ELSE ECHO %%F is not",
           {"1x", "1y", "2x", "2y", "A.TXT is there", "B.TXT is there", "NOSUCH.TXT is not"},
           0},
          {"GOTO ends a loop",
           "FOR %%V IN (a b c) DO (\n  ECHO %%V\n  GOTO out\n)\n:out\nECHO out",
           {"a", "out"},
           0},
          {"FOR /L to the last number",
           "FOR /L %%I IN (9223372036854775806,1,9223372036854775807) DO ECHO %%I",
           {"9223372036854775806", "9223372036854775807"},
           0},
          {"FOR /L", "FOR /L %%I IN (1,2,7) DO ECHO %%I", {"1", "3", "5", "7"}, 0},
          {"FOR with chaining in the body",
           "FOR %%V IN (a b) DO ECHO %%V & ECHO after %%V",
           {"a", "after a", "b", "after b"},
           0},
          {"CALL a label",
           "CALL :sub x \"y z\"\nECHO back %ERRORLEVEL%\nGOTO :EOF\n:sub\nECHO in %0 %1 %2 "
           "%~2\nEXIT /B 3",
           {"in :sub x \"y z\" y z", "back 3"},
           0},
          {"EXIT /B", "ECHO before\nEXIT /B 7\nECHO skipped", {"before"}, 7},
          {"SETLOCAL",
           "SET KEPT=outer\nSETLOCAL\nSET KEPT=inner\nCD SUB\nECHO %KEPT% %CD%\nENDLOCAL\nECHO "
           "%KEPT% %CD%\nSET KEPT=",
           {"inner C:\\SUB", "outer C:\\"},
           0},
          {"SETLOCAL undone at the end", "SETLOCAL\nSET LEAK=1", {}, 0},
          {"redirection and pipes",
           "ECHO to a file> OUT.TXT\nTYPE OUT.TXT | MORE\nDEL OUT.TXT > NUL\nCD NOWHERE > NUL || "
           "ECHO failed",
           {"to a file", "failed"},
           0},
          {"values are text",
           "SET V=a ^& ECHO ran\nECHO %V%\nFOR %%X IN (\"%V%\") DO ECHO %%~X\nSET V=",
           {"a & ECHO ran", "a & ECHO ran"},
           0},
          {"a block's redirection and chaining",
           "(\n  ECHO one\n  ECHO two\n) > OUT.TXT\n(ECHO three) >> OUT.TXT & ECHO after\n"
           "FOR %%I IN (a b) DO (ECHO %%I) >> OUT.TXT\nTYPE OUT.TXT | MORE\nDEL OUT.TXT > NUL\n"
           "(CD NOWHERE > NUL) || ECHO failed\n(VER > NUL) && ECHO worked",
           {"after", "one", "two", "three", "a", "b", "failed", "worked"},
           0},
          {"line continued", "ECHO one ^\ntwo", {"one two"}, 0},
          {"IF later in a line", "ECHO a & IF %1==one ECHO b", {"a", "b"}, 0},
          {"PAUSE message", "ECHO x | PAUSE", {"Press any key to continue . . ."}, 0},
      });
  // The SETLOCAL case prints nothing itself, so its effect is checked here: LEAK was set after a
  // SETLOCAL with no ENDLOCAL, and the end of the batch file must have dropped it.
  sh.Run("SET LEAK");
  EXPECT_EQ(sh.Output("SET LEAK"),
            std::vector<std::string>{"Environment variable LEAK not defined"});
}

TEST(Batch, EchoOnShowsEachLineAfterThePrompt) {
  ShellSession sh(ExtensionsOn());
  // A line is shown as written after the prompt, and a label is not shown at all. A block shows
  // its rows up to the closing bracket before any of it runs, so ECHO in and ) come before in. FOR
  // shows its own line once and then the body with the value filled in for each pass; an @ before
  // FOR hides both. ECHO OFF is still shown, since echo is on until it has run.
  RunCases(sh,
           {
               {"echo on",
                "ECHO hi\n@ECHO hidden\nREM shown\n:label\nIF 1==1 (\n  ECHO in\n)\n"
                "FOR %%V IN (a b) DO ECHO %%V\n@FOR %%V IN (c) DO ECHO %%V\nECHO OFF\nECHO quiet",
                {"C:\\>ECHO hi", "hi", "hidden", "C:\\>REM shown", "C:\\>IF 1==1 (", "ECHO in", ")",
                 "in", "C:\\>FOR %%V IN (a b) DO ECHO %%V", "C:\\>ECHO a", "a", "C:\\>ECHO b", "b",
                 "c", "C:\\>ECHO OFF", "quiet"},
                0},
           },
           false);
  // The batch file's ECHO OFF ended with it.
  sh.Run("ECHO");
  EXPECT_EQ(sh.Output("ECHO"), std::vector<std::string>{"ECHO is on."});
}

TEST(Batch, ErrorsNameTheFileAndLineAndEndThatFileOnly) {
  ShellSession sh(ExtensionsOn());
  RunCases(
      sh,
      {
          {"missing label",
           "ECHO before\nGOTO nowhere\nECHO after",
           {"before", "Label not found in line 3 of RUN.BAT"},
           1},
          {"IF with no command", "IF 1==1\nECHO after", {"Syntax error in line 2 of RUN.BAT"}, 1},
          {"IF with no test", "IF EXIST\nECHO after", {"Syntax error in line 2 of RUN.BAT"}, 1},
          {"block never closed",
           "ECHO first\nIF 1==1 (\nECHO in",
           {"first", "Syntax error in line 3 of RUN.BAT"},
           1},
          {"ELSE on a line of its own",
           "IF 1==2 (\n  ECHO then\n)\nELSE (\n  ECHO else\n)",
           {"Syntax error in line 5 of RUN.BAT"},
           1},
          {"FOR without DO", "FOR %%V IN (a) ECHO %%V", {"Syntax error in line 2 of RUN.BAT"}, 1},
          {"pipe to nothing", "ECHO a |\nECHO after", {"Syntax error in line 2 of RUN.BAT"}, 1},
          {"a line too long",
           "ECHO before\n" + std::string(100000, 'x') + "\nECHO after",
           {"before", "Line too long in line 3 of RUN.BAT"},
           1},
          {"a NUL in a line",
           std::string("ECHO a\0b\nECHO after", 17),
           {"Syntax error in line 2 of RUN.BAT"},
           1},
          // The error ends the CALLed file; the one that called it goes on.
          {"error in a CALLed label",
           "CALL :bad\nECHO caller goes on\nGOTO :EOF\n:bad\nGOTO gone",
           {"Label not found in line 6 of RUN.BAT", "caller goes on"},
           0},
          {"CALL of a missing label",
           "CALL :gone\nECHO goes on",
           {"Label not found in line 2 of RUN.BAT", "goes on"},
           0},
          {"endless CALLs",
           "CALL RUN.BAT",
           {"Batch files nested too deep in line 2 of RUN.BAT"},
           1},
      });
}

TEST(Batch, FoundAsProgramsAreAndBeforeThem) {
  TempDir bin;
  SessionOptions o = ExtensionsOn();
  // The test's own directory comes first on PATH, so its hello would be found ahead of a host
  // program of that name; the batch file on drive C still has to win.
  o.env = {{"PATH", bin.path() + ":/usr/bin:/bin"}};
  ShellSession sh(o);
  WriteHostFile(bin.path() + "/tool.bat", "@ECHO tool from PATH %1\r\n");
  // Case twins: the one first bytewise, as for programs.
  WriteHostFile(bin.path() + "/twin.bat", "@ECHO the lower-case twin ran\r\n");
  // Upper-case T sorts before lower-case t in bytes, so Twin.Bat is the one that TWIN must run,
  // however the name is typed.
  WriteHostFile(bin.path() + "/Twin.Bat", "@ECHO the mixed-case twin ran\r\n");
  WriteHostFile(bin.path() + "/hello", "#!/bin/sh\necho host program\n");
  // Without the execute bits hello would not count as a program, and the contest between program
  // and batch file would prove nothing.
  chmod((bin.path() + "/hello").c_str(), 0755);
  WriteHostFile(sh.driveC() + "/hello.bat", "@ECHO batch hello\r\n");
  mkdir((sh.driveC() + "/sub").c_str(), 0755);
  WriteHostFile(sh.driveC() + "/sub/inner.bat", "@ECHO inner\r\n");
  WriteHostFile(sh.driveC() + "/first.bat", "@SECOND.BAT x\r\n@ECHO not reached\r\n");
  WriteHostFile(sh.driveC() + "/second.bat", "@ECHO second %1\r\n");
  struct Row {
    const char* line;
    std::vector<std::string> rows;
  };
  for (const Row& r : std::vector<Row>{
           {"HELLO", {"batch hello"}},
           {"hello.bat", {"batch hello"}},
           {"TOOL arg", {"tool from PATH arg"}},
           {"twin", {"the mixed-case twin ran"}},
           {"SUB\\INNER", {"inner"}},
           {"C:\\SUB\\INNER.BAT", {"inner"}},
           {"INNER", {"INNER.exe", "Bad command or file name"}},
           // Named without CALL, a batch file takes the place of the one that named it.
           {"FIRST", {"second x"}},
           {"HELLO > OUT.TXT", {}},
           {"TYPE OUT.TXT", {"C:\\OUT.TXT => CON", "batch hello", "        1 File(s) typed"}},
       }) {
    sh.Run(r.line);
    EXPECT_EQ(sh.Output(r.line), r.rows) << r.line;
  }
}

TEST(Batch, StatementsAtThePrompt) {
  ShellSession sh(ExtensionsOn());
  WriteHostFile(sh.driveC() + "/a.txt", "a");
  WriteHostFile(sh.driveC() + "/a&b.txt", "b");
  struct Row {
    const char* line;
    std::vector<std::string> rows;
  };
  // The prompt takes a single percent sign for the loop variable. A&B.TXT comes first because &
  // sorts before the dot, and its & must stay part of the name and not chain a command B.TXT. REM
  // swallows the rest of its line, & included, and GOTO has no file to move in, so it does
  // nothing.
  for (const Row& r : std::vector<Row>{
           {"FOR %F IN (*.TXT) DO ECHO [%F]", {"[A&B.TXT]", "[A.TXT]"}},
           {"IF EXIST A.TXT (ECHO yes) ELSE ECHO no", {"yes"}},
           {"IF 1==2 ECHO yes", {}},
           {"REM nothing & ECHO neither", {}},
           {"GOTO x", {}},
           {"IF 1==", {"The syntax of the command is incorrect."}},
       }) {
    sh.Run(r.line);
    EXPECT_EQ(sh.Output(r.line), r.rows) << r.line;
  }
}

TEST(Batch, PauseWaitsForAKey) {
  ShellSession sh(ExtensionsOn());
  WriteHostFile(sh.driveC() + "/p.bat", "@ECHO before\r\n@PAUSE\r\n@ECHO after\r\n");
  sh.Type("P\r");
  // The key may be sent only once the message is up; typed earlier, it would not show that PAUSE
  // really waits.
  ASSERT_TRUE(ShowsRow(sh, "Press any key to continue . . .")) << Joined(sh.Dump().rows);
  sh.Type("x");
  sh.Run("");
  std::vector<std::string> rows = sh.Screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "after"), rows.end()) << Joined(rows);
}

TEST(Batch, EscOrCtrlCAsksToTerminateAnEndlessLoop) {
  // Esc and Ctrl+C must act alike. Each gets a shell of its own, so rows left by the first cannot
  // satisfy the checks for the second.
  for (const char* key : {"\x1b", "\x03"}) {
    ShellSession sh(ExtensionsOn({"CheckBreak=FALSE"}));
    WriteHostFile(sh.driveC() + "/loop.bat", "@ECHO OFF\r\n:again\r\nGOTO again\r\n");
    WriteHostFile(sh.driveC() + "/outer.bat", "@CALL LOOP\r\n@ECHO outer ended too\r\n");
    // The shell reads the test's requests only while it waits for a key: the keys are
    // typed ahead. No: it goes on, and the next key asks again.
    sh.Type(std::string("OUTER\r") + key + "n" + key);
    ASSERT_TRUE(ShowsRow(sh, "Terminate batch job (Y/N)? N")) << Joined(sh.Dump().rows);
    sh.Type("y");
    // A plain command shows that the prompt is back and takes input after the y.
    sh.Run("ECHO done");
    std::vector<std::string> out = sh.Output("ECHO done");
    EXPECT_EQ(out, std::vector<std::string>{"done"}) << Joined(sh.Screen());
    std::vector<std::string> rows = sh.Screen();
    // OUTER used CALL, so an ordinary end of LOOP would have come back and printed this row. Its
    // absence shows that Y ends the whole chain of batch files and not just the innermost.
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "outer ended too"), rows.end()) << Joined(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Terminate batch job (Y/N)? Y"), rows.end());
  }
}

TEST(Batch, StartFileRunsBeforeTheFirstPrompt) {
  SessionOptions o = ExtensionsOn({"StartFile=C:\\START.BAT"});
  // The directory is made and filled before the session, because the start file has to be on drive
  // C when the shell comes up.
  TempDir c;
  WriteHostFile(c.path() + "/start.bat", "@ECHO OFF\r\nECHO started\r\nSET FROMSTART=yes\r\n");
  o.drives = {{'C', c.path()}};
  ShellSession sh(o);
  sh.Run("ECHO %FROMSTART%");
  std::vector<std::string> rows = sh.Screen();
  // The rows are counted before rows[0] is read: the start file's output, the prompt with its
  // command, and the answer. "started" in the top row shows that it ran before any prompt was
  // drawn.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "started");
  // The variable outlives the start file, which set it without SETLOCAL.
  EXPECT_EQ(sh.Output("ECHO %FROMSTART%"), std::vector<std::string>{"yes"});
}

TEST(Batch, WithExtensionsOffNothingChanges) {
  // No settings are passed here, so this is the shell's default state: HELLO and IF are both
  // looked up as programs, although hello.bat is there.
  ShellSession sh;
  WriteHostFile(sh.driveC() + "/hello.bat", "@ECHO batch hello\r\n");
  sh.Run("HELLO");
  const std::vector<std::string> launched = {"HELLO.exe", "Bad command or file name"};
  EXPECT_EQ(sh.Output("HELLO"), launched);
  sh.Run("IF 1==1 VER");
  const std::vector<std::string> noIf = {"IF.exe 1==1 VER", "Bad command or file name"};
  EXPECT_EQ(sh.Output("IF 1==1 VER"), noIf);
}

TEST(Batch, BadInputNeverHangsNorCrashes) {
  ShellSession sh(ExtensionsOn());
  // A FIFO where a batch file was is no batch file; nothing blocks on it.
  ASSERT_EQ(mkfifo((sh.driveC() + "/fifo.bat").c_str(), 0644), 0);
  sh.Run("FIFO");
  const std::vector<std::string> launched = {"FIFO.exe", "Bad command or file name"};
  EXPECT_EQ(sh.Output("FIFO"), launched);
  // Ten megabytes of lines run to their end.
  std::string big = "@ECHO OFF\r\n";
  while (big.size() < (10u << 20)) big += "REM a remark line to make the file big enough\r\n";
  // The last line is the sole one that prints, so seeing it means the whole ten megabytes of REM
  // lines were worked through.
  big += "@ECHO end of a big file\r\n";
  WriteHostFile(sh.driveC() + "/big.bat", big);
  sh.Run("BIG");
  EXPECT_EQ(sh.Output("BIG"), std::vector<std::string>{"end of a big file"});
  // A file past the limit is refused whole.
  std::string huge(65u << 20, ' ');
  // 65 MiB of blanks without a line end. With the file above accepted at a little over 10 MiB, the
  // size limit lies somewhere between the two.
  WriteHostFile(sh.driveC() + "/huge.bat", huge);
  sh.Run("HUGE");
  EXPECT_EQ(sh.Output("HUGE"), std::vector<std::string>{"Batch file too large"});
}

TEST(Batch, ForOverAHundredThousandFiles) {
  ShellSession sh(ExtensionsOn());
  const std::string dir = sh.driveC() + "/many";
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < 100000; ++i) WriteHostFile(dir + "/f" + std::to_string(i) + ".dat", "");
  // The body stores the name and prints nothing, so 100000 passes leave one row. ECHO %LAST%
  // stands on its own line after the loop and is therefore expanded when LAST holds the final
  // name.
  WriteHostFile(
      sh.driveC() + "/count.bat",
      "@ECHO OFF\r\nSET N=0\r\nFOR %%F IN (MANY\\*.DAT) DO SET LAST=%%F\r\nECHO %LAST%\r\n");
  sh.Run("COUNT");
  std::vector<std::string> out = sh.Output("COUNT");
  ASSERT_EQ(out.size(), 1u) << Joined(out);
  // rfind from position 0 is a starts-with test. Which file comes last is left open; that the loop
  // ran and kept the directory in the name is not.
  EXPECT_EQ(out[0].rfind("MANY\\", 0), 0u) << out[0];
}

// FOR's wildcards take plain files only: what the stored attributes, a leading dot or the
// kind of entry leave out stays out, in a small directory and in one big enough for the
// looks to be taken ahead.
TEST(Batch, ForTakesThePlainFilesAlone) {
  ShellSession sh(ExtensionsOn());
  for (int fillers : {0, 1000}) {
    const std::string name = "d" + std::to_string(fillers);
    const std::string dir = sh.driveC() + "/" + name;
    mkdir(dir.c_str(), 0755);
    // The archive and read-only attributes do not keep a file out, and a link to a plain file
    // counts as one. The other names made below must be missing from the result.
    std::vector<std::string> taken = {"plain.dat", "archive.dat", "readonly.dat", "link.dat"};
    for (const char* f : {"plain.dat", "hidden.dat", "system.dat", "archive.dat", "readonly.dat",
                          "texty.dat", ".dot.dat"}) {
      WriteHostFile(dir + "/" + f, "x");
    }
    SetDosAttr(dir + "/hidden.dat", 0x2);
    SetDosAttr(dir + "/system.dat", 0x4);
    SetDosAttr(dir + "/archive.dat", 0x20);
    // 0x21 is read-only and archive together, and the host permissions are then made to agree with
    // it.
    SetDosAttr(dir + "/readonly.dat", 0x21);
    MakeReadOnly(dir + "/readonly.dat");
    // The stored text goes on after its number. It still has to be read as 0x06, hidden and
    // system, so texty.dat is left out. 13 is the length of the text without its closing NUL.
    setxattr((dir + "/texty.dat").c_str(), "user.DOSATTRIB", "0x06 and more", 13, 0);
    mkdir((dir + "/dir.dat").c_str(), 0755);
    mkdir((dir + "/hiddir.dat").c_str(), 0755);
    SetDosAttr(dir + "/hiddir.dat", 0x12);
    symlink("plain.dat", (dir + "/link.dat").c_str());
    // The attributes of the target decide: linkhid.dat carries none of its own but leads to
    // hidden.dat, so it stays out. Both targets are relative and resolve inside this directory.
    symlink("hidden.dat", (dir + "/linkhid.dat").c_str());
    mkfifo((dir + "/fifo.dat").c_str(), 0644);
    for (int i = 0; i < fillers; ++i) {
      char filler[16];
      // Four digits with leading zeros make byte order and number order the same, f0000.dat to
      // f0999.dat; each name fits the 16 bytes with room for the NUL.
      std::snprintf(filler, sizeof filler, "f%04d.dat", i);
      WriteHostFile(dir + "/" + filler, "");
      taken.push_back(filler);
    }
    // FOR is expected to hand out names in sorted order, so the list is sorted before the text to
    // compare is built from it.
    std::sort(taken.begin(), taken.end());
    // The names go to a file: more of them than the screen holds.
    std::string expected;
    for (const std::string& t : taken) {
      std::string upper = t;
      // toupper is defined for unsigned char values and EOF, so a plain char, which may be
      // negative, is converted first.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      expected += name + "\\" + upper + "\n";
    }
    // >> is needed because the redirection is opened anew on every pass; with > the file would
    // keep just the last name. The list lies outside the directory being searched and is named
    // after it, so the second round does not add to the first one's file.
    WriteHostFile(sh.driveC() + "/each.bat", "@ECHO OFF\r\nFOR %%F IN (" + name +
                                                 "\\*.DAT) DO ECHO %%F>> " + name + ".LST\r\n");
    sh.Run("EACH");
    EXPECT_EQ(sh.Output("EACH"), std::vector<std::string>{}) << fillers;
    EXPECT_EQ(ReadHostFile(sh.driveC() + "/" + name + ".lst"), expected) << fillers;
  }
}

}  // namespace
}  // namespace kova::test
