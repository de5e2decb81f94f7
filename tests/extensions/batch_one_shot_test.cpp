// kova FILE.BAT ARGS as a plain process (no terminal, as under cron): what comes out on
// stdout and stderr and the exit status, and the corpus of real-world batch files run
// start to end with what they leave on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extensions/ext_session.h"
#include "extensions/one_shot_runner.h"

namespace kova::test {
namespace {

// Scripts are put on a OneShot's drive as plain host files, Run starts the shell with an argument
// list, and the Outcome it returns is compared field by field: out, err and status. The table
// cases share one OneShot, so T.BAT is rewritten before each run while everything else on the
// drive carries over. The corpus tests copy a script in through Corpus, run it several times on
// the same drive so that later runs meet what earlier ones left, and then check the directory it
// filled as well as its output.
std::string Corpus(const std::string& name) {
  return ReadHostFile(std::string(KOVA_SOURCE_DIR) + "/tests/extensions/corpus/" + name);
}

// The text carries its own CR LF ends, while out and err are written with bare \n, as they are
// expected on the host's streams.
struct ShotCase {
  const char* name;
  std::string text;  // T.BAT
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

TEST(BatchOneShot, OutputErrorsAndStatus) {
  // The same table must hold with the setting on and off: running a batch file as a one-shot does
  // not depend on Extensions.
  for (bool extensions : {true, false}) {
    OneShot k(extensions ? std::vector<std::string>{"Extensions=TRUE"}
                         : std::vector<std::string>{});
    WriteHostFile(k.c().path() + "/a.txt", "a");
    for (const ShotCase& c : std::vector<ShotCase>{
             {"plain commands",
              "@VER\r\n",
              {},
              "DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00\n",
              "",
              0},
             {"echo is on", "ECHO hi\r\n", {}, "C:\\>ECHO hi\nhi\n", "", 0},
             {"arguments",
              "@ECHO %0 [%1] [%2] [%*]\r\n",
              {"x y", "z"},
              "t.bat [x y] [z] [x y z]\n",
              "",
              0},
             {"UTF-8 both ways",
              "@ECHO caf\xc3\xa9 %1\r\n",
              {"na\xc3\xafve"},
              "caf\xc3\xa9 na\xc3\xafve\n",
              "",
              0},
             {"EXIT /B", "@EXIT /B 5\r\n", {}, "", "", 5},
             {"a program's status", "@false\r\n", {}, "", "", 1},
             {"an error on stderr",
              "@ECHO before\r\n@GOTO nowhere\r\n@ECHO after\r\n",
              {},
              "before\n",
              "Label not found in line 2 of T.BAT\n",
              1},
             {"PAUSE with nothing to read",
              "@PAUSE\r\n@ECHO on we go\r\n",
              {},
              "Press any key to continue . . . \non we go\n",
              "",
              0},
             {"a pipe to a program", "@ECHO one | tr a-z A-Z\r\n", {}, "ONE\n", "", 0},
         }) {
      WriteHostFile(k.c().path() + "/t.bat", c.text);
      // Arguments stay separate strings, so "x y" reaches the script as one %1 with its blank, and
      // %* joins the two as x y z.
      std::vector<std::string> args = {"t.bat"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Outcome o = k.Run(args);
      EXPECT_EQ(o.out, c.out) << c.name;
      EXPECT_EQ(o.err, c.err) << c.name;
      EXPECT_EQ(o.status, c.status) << c.name;
    }
  }
}

TEST(BatchOneShot, StatementsInAOneShotLine) {
  OneShot k({"Extensions=TRUE"});
  WriteHostFile(k.c().path() + "/a.txt", "a");
  Outcome o = k.Run({"/C", "IF 1==2 ECHO a & ECHO b"});
  EXPECT_EQ(o.out, "");  // all of the line after the test is IF's
  // After /C the loop variable takes one percent sign, not the two of a batch file. A word without
  // wildcards, like x, is passed through whether or not such a file exists.
  o = k.Run({"/C", "FOR %F IN (*.TXT x) DO ECHO [%F]"});
  EXPECT_EQ(o.out, "[A.TXT]\n[x]\n");
  EXPECT_EQ(o.status, 0);
}

TEST(BatchOneShot, AMissingFileIsReported) {
  OneShot k({});
  Outcome o = k.Run({"nosuch.bat"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Bad command or file name\n");
  EXPECT_EQ(o.status, 1);
}

TEST(BatchCorpus, BuildScriptWithForAndIfErrorlevel) {
  OneShot k({});
  WriteHostFile(k.c().path() + "/build.bat", Corpus("build.bat"));
  // No obj directory is made here, so finding the two objects in it later also shows that the
  // script creates it.
  mkdir((k.c().path() + "/src").c_str(), 0755);
  WriteHostFile(k.c().path() + "/src/main.c", "int main() {}\n");
  WriteHostFile(k.c().path() + "/src/util.c", "int util;\n");
  Outcome o = k.Run({"build.bat"});
  EXPECT_EQ(o.out, "Compiling MAIN.C\nCompiling UTIL.C\nBuild OK\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(HostNames(k.c().path() + "/obj"), (std::vector<std::string>{"main.obj", "util.obj"}));
  // A file with an error fails the build; the others are still compiled.
  WriteHostFile(k.c().path() + "/src/bad.c", "an error here\n");
  o = k.Run({"build.bat"});
  EXPECT_EQ(o.out,
            "Compiling BAD.C\n  BAD.C: error\nCompiling MAIN.C\nCompiling UTIL.C\nBuild FAILED\n");
  EXPECT_EQ(o.status, 1);
  // Both objects were already there from the first run; what this adds is that the failed source
  // left no bad.obj behind.
  EXPECT_EQ(HostNames(k.c().path() + "/obj"), (std::vector<std::string>{"main.obj", "util.obj"}));
}

TEST(BatchCorpus, MenuWithGoto) {
  OneShot k({});
  WriteHostFile(k.c().path() + "/menu.bat", Corpus("menu.bat"));
  WriteHostFile(k.c().path() + "/one.txt", "1");
  WriteHostFile(k.c().path() + "/two.txt", "2");
  // The choices are taken in order and in either case: list names the two files, bogus is reported
  // without stopping the run, COUNT prints 2, and Bye closes it.
  Outcome o = k.Run({"menu.bat", "list", "bogus", "COUNT"});
  EXPECT_EQ(o.out, "ONE.TXT\nTWO.TXT\nUnknown choice: bogus\n2\nBye\n");
  EXPECT_EQ(o.status, 0);
  // quit ends the script at once, so list after it prints nothing.
  o = k.Run({"menu.bat", "quit", "list"});
  EXPECT_EQ(o.out, "");
  o = k.Run({"menu.bat"});
  EXPECT_EQ(o.out, "Usage: MENU LIST|COUNT|QUIT ...\n");
  EXPECT_EQ(o.status, 2);
}

TEST(BatchCorpus, BackupWithCopyLoops) {
  OneShot k({});
  WriteHostFile(k.c().path() + "/backup.bat", Corpus("backup.bat"));
  WriteHostFile(k.c().path() + "/a.txt", "first a");
  WriteHostFile(k.c().path() + "/b.txt", "first b");
  Outcome o = k.Run({"backup.bat", "*.TXT"});
  EXPECT_EQ(o.out, "saved A.TXT\nsaved B.TXT\n");
  EXPECT_EQ(o.status, 0);
  // The changed a.txt makes the second run meet an older copy: that one must survive as a.bak
  // while the new bytes become a.txt. b.txt is saved just once and so gets no .bak.
  WriteHostFile(k.c().path() + "/a.txt", "second a");
  o = k.Run({"backup.bat", "A.TXT"});
  EXPECT_EQ(o.out, "saved A.TXT\n");
  const std::string b = k.c().path() + "/backup";
  EXPECT_EQ(HostNames(b), (std::vector<std::string>{"a.bak", "a.txt", "b.txt", "log.txt"}));
  EXPECT_EQ(ReadHostFile(b + "/a.txt"), "second a");
  EXPECT_EQ(ReadHostFile(b + "/a.bak"), "first a");
  // One line per run, holding the pattern as given: *.TXT arrives at the script unexpanded.
  EXPECT_EQ(ReadHostFile(b + "/log.txt"), "*.TXT\nA.TXT\n");
  o = k.Run({"backup.bat"});
  EXPECT_EQ(o.out, "Usage: BACKUP pattern\n");
  EXPECT_EQ(o.status, 2);
}

}  // namespace
}  // namespace kova::test
