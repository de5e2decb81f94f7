// The status every built-in leaves (0 done, 1 failed with its failure written), kept by
// the dispatcher, and commands whose output goes to a string while the keys that pause
// or stop them are still read and answered in the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/local_shell.h"
#include "support/temp_dir.h"

namespace kova::test {
namespace {

TEST(Status, EachCommandLeavesItsStatus) {
  TempDir c;
  c.Write("a.txt", "alpha\r\n");
  c.Write("old.txt", "old\r\n");
  c.MakeDir("sub");
  LocalShell local(c.path());
  struct Case {
    const char* line;
    int status;
  };
  // Run in order, in one shell: a line may stand on what an earlier one made.
  const Case cases[] = {
      {"VER", 0},
      {"ABOUT", 0},
      {"?", 0},
      {"MEMORY", 0},
      {"PATH", 0},
      {"PROMPT [$p]", 0},
      {"PROMPT", 0},
      {"EXIT NOW", 0},  // EXIT with another word does nothing
      {"VERIFY", 0},
      {"VERIFY ON", 0},
      {"VERIFY MAYBE", 1},
      {"CD", 0},
      {"CD SUB", 0},
      {"CD..", 0},
      {"CD NOWHERE", 1},
      {"CD A B", 1},
      {"CD C:", 0},
      {"CDD SUB", 0},
      {"CDD \\", 0},
      {"CDD NOWHERE", 1},
      {"CDD", 1},
      {"MD NEW", 0},
      {"MD NEW", 1},
      {"MD", 1},
      {"RD NEW", 0},
      {"RD NEW", 1},
      {"Q:", 1},
      {"C:", 0},
      {"DIR", 0},
      {"DIR Q:", 1},
      {"VOL", 0},
      {"VOL Q:", 1},
      {"DISK", 0},
      {"DISK Q:", 1},
      {"TYPE A.TXT", 0},
      {"TYPE", 1},
      {"TYPE NONE.TXT", 1},
      {"TYPE A.TXT NONE.TXT", 1},  // one failure fails the command
      {"COPY A.TXT B.TXT", 0},
      {"COPY A.TXT A.TXT", 1},
      {"COPY", 1},
      {"COPY NONE.TXT X.TXT", 0},  // nothing matched: no failure is written
      {"MOVE B.TXT SUB", 0},
      {"REN OLD.TXT NEW.TXT", 0},
      {"REN NEW.TXT A.TXT", 1},  // the name is taken
      {"REN NEW.TXT", 1},
      {"ATTRIB", 0},
      {"ATTRIB +R NEW.TXT", 0},
      {"ATTRIB +R", 1},
      {"ATTRIB NONE.TXT", 1},
      {"DEL NEW.TXT", 1},  // read-only: not deleted
      {"ATTRIB -R NEW.TXT", 0},
      {"DEL NEW.TXT", 0},
      {"DEL", 1},
      {"ENV", 0},
      {"ENV DOS", 0},
      {"ENV X", 1},
      {"PROFILE", 1},
      {"PROFILE X NONE.INI", 1},
      {"DATE 3-7-1991", 0},
      {"DATE 13-45-1991", 1},  // refused without a word, yet failed
      {"TIME 9:05", 0},
      {"TIME 25:00", 1},
  };
  for (const Case& k : cases) {
    local.sh.lastStatus = -1;
    local.Run(k.line);
    EXPECT_EQ(local.sh.lastStatus, k.status) << k.line;
  }
}

TEST(Status, AnEmptyLineKeepsTheLastStatus) {
  TempDir c;
  LocalShell local(c.path());
  local.Run("CD NOWHERE");
  local.Run("");
  EXPECT_EQ(local.sh.lastStatus, 1);
  local.Run("VER");
  local.Run("   ");
  EXPECT_EQ(local.sh.lastStatus, 0);
}

TEST(Status, OutputInAStringLeavesTheWindowAlone) {
  TempDir c;
  c.Write("a.txt", "one\r\ntwo\r\n");
  LocalShell local(c.path());
  EXPECT_EQ(local.Run("TYPE A.TXT"), (std::vector<std::string>{"C:\\A.TXT => CON", "one", "two",
                                                               "        1 File(s) typed"}));
  EXPECT_EQ(local.WindowRows(), std::vector<std::string>{});
  // The window has its sink back after the dispatch.
  local.sh.Out().Write("after").EndLine();
  EXPECT_EQ(local.WindowRows(), std::vector<std::string>{"after"});
  EXPECT_EQ(local.output.Text(), "C:\\A.TXT => CON\r\none\r\ntwo\r\n        1 File(s) typed\r\n");
}

// While the output goes elsewhere the pause and abort keys still work: their messages
// answer in the window, and the output holds only the command's own lines.
TEST(Status, PauseAndAbortAnswerInTheWindowWhileOutputGoesElsewhere) {
  TempDir c;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) c.Write(name, "x");
  {
    LocalShell local(c.path());
    local.Key(27);  // Esc before the first entry
    std::vector<std::string> lines = local.Run("DIR");
    EXPECT_EQ(local.sh.lastStatus, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 18), "        0 File(s) ") << lines.back();
    for (const std::string& l : lines) EXPECT_EQ(l.find("ABORTED"), std::string::npos) << l;
    EXPECT_EQ(local.WindowRows(), std::vector<std::string>{"***** ABORTED *****"});
  }
  {
    LocalShell local(c.path());
    local.Key(19);   // Ctrl+S: pause
    local.Key('x');  // any key goes on
    std::vector<std::string> lines = local.Run("DIR");
    EXPECT_EQ(local.sh.lastStatus, 0);
    EXPECT_EQ(lines.size(), 7u);  // volume, directory, a blank line, three entries, total
    for (const std::string& l : lines) EXPECT_EQ(l.find("PRESS"), std::string::npos) << l;
    EXPECT_EQ(local.WindowRows(), std::vector<std::string>{});  // the message was blanked
    EXPECT_EQ(local.sh.console.KeyQueueCount(), 0);
  }
}

}  // namespace
}  // namespace kova::test
