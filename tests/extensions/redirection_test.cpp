// Redirection with Extensions on, for built-ins and started programs: what the window
// shows, the status, and every file on drive C afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "extensions/ext_session.h"

namespace kova::test {
namespace {

using Disk = std::map<std::string, std::string>;

// The files each case starts from.
const Disk Start = {
    {"a.txt", "alpha\r\nbeta \xE9\r\n"},  // CR LF and a byte that is no UTF-8
    {"in.txt", "pear\napple\nfig\n"},
    {"old.txt", "old contents\n"},
};

// One line to run, compared with Start: a file missing from changed must still hold its Start
// bytes, so an empty changed means the line left the disk alone. There is no way to say that a
// file was deleted.
struct Case {
  const char* line;
  std::vector<std::string> rows;  // what the command shows in the window
  int status;
  Disk changed;  // files made or changed (the others stay as they were)
};

// Each case gets a session and a drive C of its own, so no case sees files or a status left by the
// one before. The group only labels failures.
void RunCases(const std::vector<Case>& cases, const std::string& group) {
  for (const Case& c : cases) {
    ShellSession sh(ExtensionsOn());
    for (const auto& [name, bytes] : Start) WriteHostFile(sh.driveC() + "/" + name, bytes);
    // A set mode, so that the umask of whoever runs the tests has no say in whether OLD.TXT can be
    // written.
    chmod((sh.driveC() + "/old.txt").c_str(), 0644);
    sh.Run(c.line);
    EXPECT_EQ(sh.Output(c.line), c.rows) << group << ": " << c.line;
    EXPECT_EQ(sh.Ask("status"), std::to_string(c.status) + "\n") << group << ": " << c.line;
    Disk expected = Start;
    // Assignment by name covers both kinds of change: out.txt is added to the three Start files,
    // while old.txt has its bytes replaced.
    for (const auto& [name, bytes] : c.changed) expected[name] = bytes;
    // The whole drive is compared, not just the files in changed, so a stray file fails the case
    // too.
    EXPECT_EQ(DiskOf(sh.driveC()), expected) << group << ": " << c.line;
  }
}

// ECHO's and VER's lines end in a bare LF on disk. A redirection belongs to one command of an &
// line, which is why the second ECHO needs its own >> to add to what the first wrote.
TEST(Redirection, BuiltInsWriteHostTextToFiles) {
  RunCases(
      {
          {"ECHO hi > OUT.TXT", {}, 0, {{"out.txt", "hi\n"}}},
          {"ECHO hi>OUT.TXT", {}, 0, {{"out.txt", "hi\n"}}},
          {"ECHO one > OUT.TXT & ECHO two >> OUT.TXT", {}, 0, {{"out.txt", "one\ntwo\n"}}},
          {"ECHO new > OLD.TXT", {}, 0, {{"old.txt", "new\n"}}},
          {"ECHO more >> OLD.TXT", {}, 0, {{"old.txt", "old contents\nmore\n"}}},
          {"VER > V.TXT",
           {},
           0,
           {{"v.txt", "DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00\n"}}},
          {"> EMPTY.TXT", {}, 0, {{"empty.txt", ""}}},  // cmd makes the file
          {"ECHO gone > NUL", {}, 0, {}},
          {"ECHO shown > CON", {"shown"}, 0, {}},
      },
      "built-ins");
}

// The line is typed with the single byte E9 and the file holds C3 A9: text of a built-in is
// converted on its way out, unlike the bytes TYPE copies.
TEST(Redirection, TextOnDiskIsUtf8) {
  ShellSession sh(ExtensionsOn());
  sh.Run("ECHO caf\xE9 > OUT.TXT");
  EXPECT_EQ(ReadHostFile(sh.driveC() + "/out.txt"), "caf\xC3\xA9\n");
}

// The lone E9 and the CR LF must come through as they are, and two sources are joined with nothing
// between them. When the source is missing, the target has already been made and stays empty, and
// the message goes to the window, not into the file.
TEST(Redirection, TypeCopiesBytesUnchanged) {
  RunCases(
      {
          {"TYPE A.TXT > B.TXT", {}, 0, {{"b.txt", "alpha\r\nbeta \xE9\r\n"}}},
          {"TYPE A.TXT IN.TXT > B.TXT",
           {},
           0,
           {{"b.txt", "alpha\r\nbeta \xE9\r\npear\napple\nfig\n"}}},
          {"TYPE A.TXT >> OLD.TXT", {}, 0, {{"old.txt", "old contents\nalpha\r\nbeta \xE9\r\n"}}},
          {"TYPE NOSUCH.TXT > B.TXT", {"Invalid path or file not found"}, 1, {{"b.txt", ""}}},
      },
      "TYPE");
}

// Order decides where errors go: with > OUT.TXT 2>&1 the message of ls lands in the file, with
// 2>&1 > OUT.TXT it stays in the window and the file is empty. A pipeline has the status of its
// last command, so ls failing with 2 before sort still gives 0.
TEST(Redirection, ProgramsGetFilesForTheirStreams) {
  RunCases(
      {
          {"sort < IN.TXT", {"apple", "fig", "pear"}, 0, {}},
          {"sort<IN.TXT>OUT.TXT", {}, 0, {{"out.txt", "apple\nfig\npear\n"}}},
          {"sort IN.TXT > OLD.TXT", {}, 0, {{"old.txt", "apple\nfig\npear\n"}}},
          {"ls NOSUCH 2> ERR.TXT",
           {},
           2,
           {{"err.txt", "/usr/bin/ls: cannot access 'NOSUCH': No such file or directory\n"}}},
          {"ls NOSUCH > OUT.TXT 2>&1",
           {},
           2,
           {{"out.txt", "/usr/bin/ls: cannot access 'NOSUCH': No such file or directory\n"}}},
          {"ls NOSUCH 2> NUL", {}, 2, {}},
          // 2>&1 takes the output as it is at that point, as in cmd.
          {"ls NOSUCH 2>&1 | sort > OUT.TXT",
           {},
           0,
           {{"out.txt", "/usr/bin/ls: cannot access 'NOSUCH': No such file or directory\n"}}},
          {"ls NOSUCH 2>&1 > OUT.TXT",
           {"/usr/bin/ls: cannot access 'NOSUCH': No such file or directory"},
           2,
           {{"out.txt", ""}}},
          {"nosuchprogram > OUT.TXT", {"Bad command or file name"}, 1, {{"out.txt", ""}}},
      },
      "programs");
}

// Every case expects an unchanged disk: OUT.TXT is not made even where it stands before the
// missing input. The check for a file that is its own target covers arguments as well as <, and
// reaches across a pipe, as in TYPE IN.TXT | sort > IN.TXT.
TEST(Redirection, TargetsThatCannotBeMadeRunNothing) {
  RunCases(
      {
          {"ECHO x > NODIR\\F.TXT", {"File creation error - NODIR\\F.TXT"}, 1, {}},
          {"ECHO x > Q:\\F.TXT", {"File creation error - Q:\\F.TXT"}, 1, {}},
          {"sort < MISSING.TXT > OUT.TXT", {"File not found - MISSING.TXT"}, 1, {}},
          {"ECHO x > OUT.TXT < MISSING.TXT", {"File not found - MISSING.TXT"}, 1, {}},
          // A file the command reads is never its own target.
          {"TYPE A.TXT > A.TXT", {"File cannot be copied onto itself"}, 1, {}},
          {"TYPE A.TXT >> A.TXT", {"File cannot be copied onto itself"}, 1, {}},
          {"sort < IN.TXT > IN.TXT", {"File cannot be copied onto itself"}, 1, {}},
          {"sort IN.TXT > IN.TXT", {"File cannot be copied onto itself"}, 1, {}},
          {"TYPE IN.TXT | sort > IN.TXT", {"File cannot be copied onto itself"}, 1, {}},
      },
      "refused");
}

TEST(Redirection, ReadOnlyTargetIsRefusedAndKept) {
  ShellSession sh(ExtensionsOn());
  WriteHostFile(sh.driveC() + "/ro.txt", "keep\n");
  chmod((sh.driveC() + "/ro.txt").c_str(), 0444);
  // The three ways to name an output target. DIR 2> RO.TXT must show the error alone, with no
  // listing, which proves that the command did not run.
  for (const char* line : {"ECHO x > RO.TXT", "ECHO x >> RO.TXT", "DIR 2> RO.TXT"}) {
    sh.Run(line);
    EXPECT_EQ(sh.Output(line), std::vector<std::string>{"File creation error - RO.TXT"}) << line;
    EXPECT_EQ(sh.Ask("status"), "1\n");
    EXPECT_EQ(ReadHostFile(sh.driveC() + "/ro.txt"), "keep\n");
  }
  // A refused target must not leave a second file beside it either.
  EXPECT_EQ(HostNames(sh.driveC()), std::vector<std::string>{"ro.txt"});
}

// Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
// replacement that forgot to carry the mode over would show.
TEST(Redirection, AReplacedFileKeepsItsModeAndNoTemporaryStays) {
  ShellSession sh(ExtensionsOn());
  WriteHostFile(sh.driveC() + "/script.txt", "old\n");
  chmod((sh.driveC() + "/script.txt").c_str(), 0640);
  sh.Run("DIR > SCRIPT.TXT");
  struct stat st;
  ASSERT_EQ(stat((sh.driveC() + "/script.txt").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions alone to compare.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Proves the listing was really written; a file left untouched would pass the mode check as
  // well.
  EXPECT_NE(ReadHostFile(sh.driveC() + "/script.txt").find(" Directory of C:\\*.*\n"),
            std::string::npos);
  EXPECT_EQ(HostNames(sh.driveC()), std::vector<std::string>{"script.txt"});
}

// Two ways out of drive C are tried: a link to a file, and a link to a directory with a new name
// below it.
TEST(Redirection, ALinkLeadingOutOfTheDriveIsNeitherReadNorWritten) {
  TempDir outside;
  outside.Write("secret.txt", "outside\n");
  ShellSession sh(ExtensionsOn());
  ASSERT_EQ(symlink((outside / "secret.txt").c_str(), (sh.driveC() + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (sh.driveC() + "/away").c_str()), 0);
  struct Case {
    const char* line;
    const char* row;
  };
  const Case cases[] = {
      {"ECHO x > LINK.TXT", "File creation error - LINK.TXT"},
      {"ECHO x >> LINK.TXT", "File creation error - LINK.TXT"},
      {"ECHO x > AWAY\\NEW.TXT", "File creation error - AWAY\\NEW.TXT"},
      {"sort < LINK.TXT", "File not found - LINK.TXT"},
  };
  // The exact single row also shows that nothing of the linked file was printed: for sort, a link
  // leading out reads as a missing file.
  for (const Case& c : cases) {
    sh.Run(c.line);
    EXPECT_EQ(sh.Output(c.line), std::vector<std::string>{c.row}) << c.line;
  }
  // Comparing the whole outside directory catches an overwritten secret.txt as well as a new.txt
  // made through AWAY. The extra parentheses keep the comma inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(DiskOf(outside.path()), (Disk{{"secret.txt", "outside\n"}}));
}

// Opening a FIFO for writing normally blocks until a reader comes, and none does here, so the
// target has to be refused rather than waited on.
TEST(Redirection, AFifoWhereAFileWasIsNoTarget) {
  ShellSession sh(ExtensionsOn());
  ASSERT_EQ(mkfifo((sh.driveC() + "/pipe.txt").c_str(), 0644), 0);
  sh.Run("ECHO x > PIPE.TXT");
  EXPECT_EQ(sh.Output("ECHO x > PIPE.TXT"),
            std::vector<std::string>{"File creation error - PIPE.TXT"});
  struct stat st;
  ASSERT_EQ(lstat((sh.driveC() + "/pipe.txt").c_str(), &st), 0);
  // Still a FIFO: the refused line has not put a regular file in its place.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace kova::test
