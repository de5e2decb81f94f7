// The kept history's file on its own: copies appending at once lose nothing, trimming
// keeps the newest lines, and where the file lives.
#include "shell/history_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kova::shell {
namespace {

// Starts one process per tag; each appends `count` lines "TAG i" as fast as it can.
void AppendAtOnce(const std::string& path, const std::vector<std::string>& tags, int count) {
  std::vector<pid_t> children;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  for (const std::string& tag : tags) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(2);  // all start together when the pipe closes
      HistoryFile file(path);
      for (int i = 0; i < count; ++i) {
        if (!file.Append(tag + " " + std::to_string(i))) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Each tag's lines in the file, as the numbers after the tag, in file order.
std::vector<int> LinesOf(const std::vector<std::string>& lines, const std::string& tag) {
  std::vector<int> out;
  for (const std::string& l : lines) {
    if (l.rfind(tag + " ", 0) == 0) out.push_back(std::atoi(l.c_str() + tag.size() + 1));
  }
  return out;
}

TEST(HistoryFile, TwoCopiesAppendingAtOnceLoseNothing) {
  test::TempDir dir;
  std::string path = dir / "state/kova/history";
  AppendAtOnce(path, {"A", "B"}, 450);
  std::string text = test::ReadHostFile(path);
  std::vector<std::string> lines = HistoryFile(path).ReadLines();
  EXPECT_EQ(lines.size(), 900u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 900);
  for (const char* tag : {"A", "B"}) {
    std::vector<int> got = LinesOf(lines, tag);
    ASSERT_EQ(got.size(), 450u) << tag;
    for (int i = 0; i < 450; ++i) EXPECT_EQ(got[i], i) << tag;
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "state/kova").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HistoryFile, TrimmingWhileOthersAppendKeepsTheNewestThousand) {
  test::TempDir dir;
  std::string path = dir / "history";
  AppendAtOnce(path, {"A", "B", "C"}, 600);
  std::vector<std::string> lines = HistoryFile(path).ReadLines();
  std::string text = test::ReadHostFile(path);
  // Nothing lost: the file is the newest of the 1,800 lines (the slack above 1,000 at most),
  // and what is read of it the newest 1,000, each copy's in order and ending with its last.
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 1000);
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1000 + HistorySlackLines);
  size_t total = 0;
  for (const char* tag : {"A", "B", "C"}) {
    std::vector<int> got = LinesOf(lines, tag);
    total += got.size();
    ASSERT_FALSE(got.empty()) << tag;
    EXPECT_EQ(got.back(), 599) << tag;
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], got[i - 1] + 1) << tag;
  }
  EXPECT_EQ(total, 1000u);
  // No temporary is left beside it.
  DIR* d = opendir(dir.path().c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  EXPECT_EQ(names, std::vector<std::string>{"history"});
}

// A full file is not rewritten at every line: appends stay appends until it passes 1,000
// lines by the slack, and then the newest 1,000 are written beside it and renamed over it.
TEST(HistoryFile, AFullFileIsTrimmedOnlyPastTheSlack) {
  test::TempDir dir;
  std::string path = dir / "history";
  HistoryFile file(path);
  auto inode = [&] {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ino;
  };
  auto count = [&] {
    std::string text = test::ReadHostFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  for (size_t i = 0; i < KeptHistoryLines; ++i) ASSERT_TRUE(file.Append("L " + std::to_string(i)));
  ino_t full = inode();
  size_t total = KeptHistoryLines;
  for (; total < KeptHistoryLines + HistorySlackLines; ++total) {
    ASSERT_TRUE(file.Append("L " + std::to_string(total)));
  }
  EXPECT_EQ(inode(), full);  // still the same file, only appended to
  EXPECT_EQ(count(), KeptHistoryLines + HistorySlackLines);
  ASSERT_TRUE(file.Append("L " + std::to_string(total++)));
  EXPECT_NE(inode(), full);
  EXPECT_EQ(count(), KeptHistoryLines);
  std::vector<std::string> lines = file.ReadLines();
  ASSERT_EQ(lines.size(), KeptHistoryLines);
  EXPECT_EQ(lines.front(), "L " + std::to_string(total - KeptHistoryLines));
  EXPECT_EQ(lines.back(), "L " + std::to_string(total - 1));
}

// A copy killed while it trimmed left its temporary beside the file: the next trim sweeps
// those older than a minute. A newer one may be another copy's at work, and names that are
// not the history's temporaries are never touched.
TEST(HistoryFile, TheNextTrimSweepsStaleTemporaries) {
  test::TempDir dir;
  std::string text;
  for (size_t i = 0; i <= KeptHistoryLines + HistorySlackLines; ++i) {
    text += "L " + std::to_string(i) + "\n";
  }
  std::string path = dir.Write("history", text, 0600);
  const char* stale[] = {".kova-trim-history.Ab12Cd", ".kova-trim-history.zzzzzz"};
  // A fresh temporary, and the user's own files that only look like one.
  const char* kept[] = {".kova-trim-history.Fresh1", "history.backup", "history.Ab12Cd",
                        ".kova-trim-history.Ab12Cde", ".kova-trim-other.Ab12Cd"};
  struct timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  for (const char* name : stale) {
    std::string p = dir.Write(name, "half a trim\n", 0600);
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  }
  for (const char* name : kept) {
    std::string p = dir.Write(name, "mine\n", 0600);
    if (std::string(name) != ".kova-trim-history.Fresh1") {
      ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    }
  }
  ASSERT_TRUE(HistoryFile(path).Append("ver"));
  EXPECT_EQ(HistoryFile(path).ReadLines().size(), KeptHistoryLines);
  for (const char* name : stale) EXPECT_FALSE(test::HostExists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(test::HostExists(dir / name)) << name;
}

TEST(HistoryFile, ALockNeverLetGoIsNotWaitedForeverAndTheFileStays) {
  test::TempDir dir;
  std::string path = dir.Write("history", "dir\n", 0600);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // held by something that never lets go
  EXPECT_FALSE(HistoryFile(path).Append("ver"));
  EXPECT_EQ(test::ReadHostFile(path), "dir\n");
  close(fd);
  EXPECT_TRUE(HistoryFile(path).Append("ver"));
  EXPECT_EQ(test::ReadHostFile(path), "dir\nver\n");
}

// A shell whose history file stays locked by something else waits once, not at every
// line entered: the next lines go without waiting until the lock is free again.
TEST(HistoryFile, ALockNeverLetGoIsWaitedForOnceNotAtEveryLine) {
  test::TempDir dir;
  std::string path = dir.Write("history", "dir\n", 0600);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  HistoryFile file(path);
  EXPECT_FALSE(file.Append("ver"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(file.Append("vol"));
  EXPECT_FALSE(file.Append("cls"));
  // Far below the first wait's five seconds: these two did not wait it again.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  close(fd);
  EXPECT_TRUE(file.Append("mem"));
  EXPECT_EQ(test::ReadHostFile(path), "dir\nmem\n");
}

// A file edited on another system ends its lines in CR LF: the CR is part of the line end,
// not a control character that would get each line dropped. A CR anywhere else stays.
TEST(HistoryFile, CrLfLineEndsAreLineEnds) {
  test::TempDir dir;
  std::string path = dir.Write("history", "dir\r\nver /r\r\n\r\nmid\rdle\nlast\r", 0600);
  EXPECT_EQ(HistoryFile(path).ReadLines(),
            (std::vector<std::string>{"dir", "ver /r", "mid\rdle", "last"}));
}

TEST(HistoryFile, WhereItLives) {
  struct Case {
    const char* state;  // nullptr: unset
    const char* home;
    std::string path;
  };
  const Case cases[] = {
      {"/s", "/h", "/s/kova/history"},
      {nullptr, "/h", "/h/.local/state/kova/history"},
      {"relative", "/h", "/h/.local/state/kova/history"},  // not absolute: ignored
      {nullptr, nullptr, ""},
  };
  const char* oldState = std::getenv("XDG_STATE_HOME");
  const char* oldHome = std::getenv("HOME");
  std::string keepState = oldState ? oldState : "", keepHome = oldHome ? oldHome : "";
  for (const Case& c : cases) {
    c.state ? setenv("XDG_STATE_HOME", c.state, 1) : unsetenv("XDG_STATE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(HistoryFilePath(), c.path);
  }
  oldState ? setenv("XDG_STATE_HOME", keepState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
  oldHome ? setenv("HOME", keepHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace kova::shell
