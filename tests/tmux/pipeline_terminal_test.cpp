// A pipeline in the real terminal with Extensions on: built-in -> program -> program
// reaches the window, and Ctrl+C stops every stage of a pipeline, leaving none behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

// Processes whose command line is exactly these words.
int Running(const std::string& word, const std::string& arg) {
  int found = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* e = readdir(proc)) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmd == word + '\0' + arg + '\0' || cmd.ends_with("/" + word + '\0' + arg + '\0')) ++found;
  }
  closedir(proc);
  return found;
}

TEST(PipelineTerminal, BuiltInToProgramToProgramAndCtrlCStopsEveryStage) {
  TmuxSession t(80, 25, {"Extensions=TRUE"});
  std::string numbers;
  for (int i = 1; i <= 500; ++i) numbers += std::to_string(i) + "\n";
  t.driveC().Write("nums.txt", numbers);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.SendLiteral("TYPE NUMS.TXT | sort -rn | head -3");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("498")) << Joined(t.Capture());
  std::vector<std::string> rows = t.Capture();
  int at = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == "C:\\>TYPE NUMS.TXT | sort -rn | head -3") at = static_cast<int>(i);
  }
  ASSERT_GE(at, 0) << Joined(rows);
  ASSERT_LT(at + 4, static_cast<int>(rows.size()));
  EXPECT_EQ(rows[at + 1], "500");
  EXPECT_EQ(rows[at + 2], "499");
  EXPECT_EQ(rows[at + 3], "498");
  EXPECT_EQ(rows[at + 4], "C:\\>");

  t.SendLiteral("sleep 41.25 | sleep 42.75");
  t.SendKeys("Enter");
  for (int i = 0; i < 250 && Running("sleep", "42.75") == 0; ++i) usleep(20000);
  ASSERT_EQ(Running("sleep", "41.25"), 1);
  ASSERT_EQ(Running("sleep", "42.75"), 1);
  t.SendKeys("C-c");
  for (int i = 0; i < 250 && Running("sleep", "41.25") + Running("sleep", "42.75") > 0; ++i) {
    usleep(20000);
  }
  EXPECT_EQ(Running("sleep", "41.25") + Running("sleep", "42.75"), 0);
  // The shell goes on: a fresh prompt, and it still answers.
  t.SendLiteral("ECHO %ERRORLEVEL%");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor("130")) << Joined(t.Capture());  // 128 + SIGINT
  EXPECT_FALSE(t.PaneDead());

  // A built-in waiting on a full pipe still hears Ctrl+C: the program goes, then TYPE.
  std::string big;
  while (big.size() < (4u << 20)) big += numbers;
  t.driveC().Write("big.txt", big);
  t.SendLiteral("TYPE BIG.TXT | sleep 43.25 & ECHO after");
  t.SendKeys("Enter");
  for (int i = 0; i < 250 && Running("sleep", "43.25") == 0; ++i) usleep(20000);
  ASSERT_EQ(Running("sleep", "43.25"), 1);
  t.SendKeys("C-c");
  EXPECT_TRUE(t.WaitFor("after")) << Joined(t.Capture());
  EXPECT_EQ(Running("sleep", "43.25"), 0);
  EXPECT_FALSE(t.PaneDead());
}

}  // namespace
}  // namespace kova::test
