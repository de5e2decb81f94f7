// kova /C LINE and kova -c LINE as plain processes: no terminal, stdin from a pipe or
// nowhere, and what comes out on stdout and stderr with the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extensions/ext_session.h"
#include "extensions/one_shot_runner.h"

namespace kova::test {
namespace {

const std::string Version = "DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00\n";

TEST(OneShot, OutputStatusAndErrorsWithExtensionsOn) {
  OneShot k({"Extensions=TRUE"});
  k.c().Write("a.txt", "alpha\r\nbeta \xE9\r\n");
  k.c().Write("in.txt", "pear\napple\n");
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const Case cases[] = {
      {{"/C", "ECHO hi & VER"}, "hi\n" + Version, "", 0},
      {{"-c", "ECHO hi & VER"}, "hi\n" + Version, "", 0},
      {{"/c", "ECHO", "several", "words"}, "several words\n", "", 0},
      {{"/C", "TYPE A.TXT"}, "alpha\r\nbeta \xE9\r\n", "", 0},  // bytes as they are
      {{"/C", "ECHO caf\xC3\xA9"}, "caf\xC3\xA9\n", "", 0},     // UTF-8 in and out
      {{"/C", "sort IN.TXT"}, "apple\npear\n", "", 0},
      {{"/C", "TYPE IN.TXT | sort | head -1"}, "apple\n", "", 0},
      {{"/C", "CD NOWHERE"}, "Invalid directory\n", "", 1},
      {{"/C", "ECHO \"open"}, "", "The syntax of the command is incorrect.\n", 1},
      {{"/C", "nosuch"}, "", "Bad command or file name\n", 1},
      {{"/C", "ECHO x > NODIR\\F.TXT"}, "", "File creation error - NODIR\\F.TXT\n", 1},
      {{"/C", "ls NOSUCH"},
       "",
       "/usr/bin/ls: cannot access 'NOSUCH': No such file or directory\n",
       2},
      {{"/C", "sh -c \"exit 7\""}, "", "", 7},
      {{"/C", "sh -c \"kill -TERM $$\""}, "", "", 143},
      {{"/C", "false || ECHO %ERRORLEVEL%"}, "0\n", "", 0},  // expanded before it runs, as cmd
      {{"/C", "false & ECHO after"}, "after\n", "", 0},
      {{"/C", "ECHO before & EXIT & ECHO never"}, "before\n", "", 0},
      {{"/C", ""}, "", "", 0},
  };
  for (const Case& c : cases) {
    Outcome o = k.Run(c.args);
    std::string what = c.args.size() > 1 ? c.args[1] : c.args[0];
    EXPECT_EQ(o.out, c.out) << what;
    EXPECT_EQ(o.err, c.err) << what;
    EXPECT_EQ(o.status, c.status) << what;
  }
}

// A question with no window and no terminal to answer it is answered no, on standard error,
// and the run goes on: nothing is deleted that was not asked for, and the status is DEL's.
TEST(OneShot, AQuestionWithNobodyToAnswerIsANo) {
  OneShot k({"Extensions=TRUE"});
  k.c().Write("a.txt", "alpha");
  k.c().Write("b.txt", "bravo");
  Outcome o = k.Run({"/C", "DEL *.* & ECHO after"});
  EXPECT_EQ(o.err, "All files in directory will be deleted! Are you sure (Y/N)?N\n");
  EXPECT_EQ(o.out, "        0 File(s) deleted\nafter\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(k.c().Exists("a.txt"));
  EXPECT_TRUE(k.c().Exists("b.txt"));
  o = k.Run({"/C", "DEL /P A.TXT"});
  EXPECT_EQ(o.err, "C:\\A.TXT, Delete (Y/N)?N\n");
  EXPECT_TRUE(k.c().Exists("a.txt"));
}

TEST(OneShot, ReadsStandardInputAndWritesBigOutputWhole) {
  OneShot k({"Extensions=TRUE"});
  EXPECT_EQ(k.Run({"/C", "sort"}, "b\na\n").out, "a\nb\n");
  EXPECT_EQ(k.Run({"/C", "MORE"}, "one\ntwo\n").out, "one\ntwo\n");  // unpaged: no window
  std::string big;
  for (int i = 0; i < 100000; ++i) big += std::to_string(i) + " of the lines\n";
  k.c().Write("big.txt", big);
  Outcome o = k.Run({"/C", "TYPE BIG.TXT | cat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.out == big) << o.out.size() << " of " << big.size();
  o = k.Run({"/C", "TYPE BIG.TXT | MORE"});
  EXPECT_TRUE(o.out == big) << o.out.size() << " of " << big.size();
}

TEST(OneShot, NothingIsLeftRunningAfterIt) {
  OneShot k({"Extensions=TRUE"});
  Outcome o = k.Run({"/C", "sh -c \"sleep 39.25 & echo started\" 2> NUL"});
  EXPECT_EQ(o.out, "started\n");
  for (int i = 0; i < 100 && ProcessesRunning("sleep", "39.25") > 0; ++i) usleep(20000);
  EXPECT_EQ(ProcessesRunning("sleep", "39.25"), 0);
}

TEST(OneShot, WorksWithExtensionsOffWhereTheLineNeedsNothingOfThem) {
  OneShot k({});
  k.c().Write("a.txt", "alpha\r\n");
  Outcome o = k.Run({"/C", "VER"});
  EXPECT_EQ(o.out, Version);
  EXPECT_EQ(o.status, 0);
  o = k.Run({"/C", "DIR C:\\"});
  EXPECT_NE(o.out.find(" Directory of C:\\*.*\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("A        TXT"), std::string::npos) << o.out;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(k.Run({"/C", "CD"}).out, "C:\\\n");
  EXPECT_EQ(k.Run({"--extensions", "/C", "CD"}).out, "C:\\\n");
  o = k.Run({"/C", "CD NOWHERE"});
  EXPECT_EQ(o.out, "Invalid directory\n");
  EXPECT_EQ(o.status, 1);
  // Off, quotes are characters of the words, as the command loop splits them.
  k.c().Write("My Documents/x.txt", "x\n");
  o = k.Run({"/C", "CD \"My Documents\""});
  EXPECT_EQ(o.out, "Invalid number of parameters\n");
  EXPECT_EQ(o.status, 1);
  // Off, & is a word like any other; --extensions turns the language on for the run.
  EXPECT_EQ(k.Run({"/C", "ECHO a & VER"}).out.find("a\n"), std::string::npos);
  EXPECT_EQ(k.Run({"--extensions", "/C", "ECHO a & VER"}).out, "a\n" + Version);
  EXPECT_FALSE(k.c().Exists("kova.ini"));
}

TEST(OneShot, EnvironmentSectionSetsVariablesAtStart) {
  OneShot k({"Extensions=TRUE"});
  std::string ini = ReadHostFile(k.home() / "kova.ini");
  WriteHostFile(k.home() / "kova.ini", ini + "[Environment]\nGREETING=hello from the file\n");
  EXPECT_EQ(k.Run({"/C", "ECHO %GREETING%"}).out, "hello from the file\n");
  EXPECT_EQ(k.Run({"/C", "sh -c \"echo $GREETING\""}).out, "hello from the file\n");
  // Off, the section is not read.
  OneShot off({});
  ini = ReadHostFile(off.home() / "kova.ini");
  WriteHostFile(off.home() / "kova.ini", ini + "[Environment]\nGREETING=hello from the file\n");
  EXPECT_EQ(off.Run({"/C", "sh -c \"echo x$GREETING\""}).out.find("hello"), std::string::npos);
}

// Output that standard output does not take (a full disk) makes the run a failure, for
// the built-ins' text and TYPE's bytes alike.
TEST(OneShot, AFullStandardOutputIsAFailure) {
  OneShot k({"Extensions=TRUE"});
  k.c().Write("a.txt", "alpha\n");
  for (const char* line : {"ECHO hi", "TYPE A.TXT", "DIR", "VER & VER"}) {
    EXPECT_EQ(k.StatusWithStdout({"/C", line}, "/dev/full"), 1) << line;
    EXPECT_EQ(k.StatusWithStdout({"/C", line}, "/dev/null"), 0) << line;
  }
}

}  // namespace
}  // namespace kova::test
