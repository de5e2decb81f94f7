// Ctrl+S and Esc during a listing: the pause message, its blanking, resuming and
// stopping, and keys that are swallowed.
#include <gtest/gtest.h>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

constexpr const char* Pause = "PRESS ANY KEY TO CONTINUE (<Esc> TO ABORT) . . .";

struct ThreeFiles {
  TempDir c;
  ThreeFiles() {
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) c.Write(f, f);
  }
};

TEST(PauseAbort, CtrlSShowsTheMessageUntilAKey) {
  ThreeFiles f;
  for (bool esc : {false, true}) {
    ShellSession sh(OnDrives({{'C', f.c.path()}}));
    sh.Type("TYPE *.TXT\r\x13");
    Picture paused = sh.Dump();
    ASSERT_GE(paused.rows.size(), 3u);
    EXPECT_EQ(paused.rows[1], "C:\\A.TXT => CON");
    EXPECT_EQ(paused.rows[2], Pause);  // at the cursor, before the first line of text
    sh.Type(esc ? "\x1b" : "x");
    std::vector<std::string> out = sh.Output("TYPE *.TXT");
    if (esc) {
      EXPECT_EQ(out, (std::vector<std::string>{"C:\\A.TXT => CON", "***** ABORTED *****",
                                               "        0 File(s) typed"}));
    } else {
      ASSERT_EQ(out.size(), 7u) << Joined(out);
      EXPECT_EQ(out[1], "a.txt");  // written over the blanked message
      EXPECT_EQ(out[6], "        3 File(s) typed");
    }
    EXPECT_EQ(sh.Dump().rows[out.size() + 1], "C:\\>") << "the key was taken, not typed";
  }
}

TEST(PauseAbort, EscAloneStopsAndOtherKeysAreSwallowed) {
  ThreeFiles f;
  ShellSession sh(OnDrives({{'C', f.c.path()}}));
  sh.Type("DEL *.TXT\r\x1b");
  EXPECT_EQ(sh.Output("DEL *.TXT"),
            (std::vector<std::string>{"***** ABORTED *****", "        0 File(s) deleted"}));
  EXPECT_TRUE(f.c.Exists("a.txt"));

  sh.Type("ATTRIB\rq");
  std::vector<std::string> out = sh.Output("ATTRIB");
  EXPECT_EQ(out.size(), 3u) << Joined(out);
  Picture p = sh.Dump();
  EXPECT_EQ(p.rows[p.caretY], "C:\\>") << "the key was taken, not typed";
}

}  // namespace
}  // namespace kova::test
