// What another program or the host can put in a command's way: a FIFO swapped in for a
// file while it is read, and directories that cannot be read because the shell has run
// out of file handles. (A file of one endless line is the terminal tests' business: keys
// reach the headless shell only while it waits.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Puts a FIFO and a plain file in turn under one name, each by a rename, as fast as it can,
// so that a command that looked at the name and found a file may open a FIFO.
class FifoSwapper {
 public:
  FifoSwapper(const std::string& dir, const std::string& name)
      : thread_([this, dir, name] { Loop(dir, name); }) {}
  ~FifoSwapper() {
    stop_ = true;
    thread_.join();
  }
  int Swaps() const { return swaps_; }

 private:
  void Loop(const std::string& dir, const std::string& name) {
    const std::string target = dir + "/" + name;
    const std::string fifo = dir + "/.swap.fifo", file = dir + "/.swap.file";
    while (!stop_) {
      unlink(fifo.c_str());
      if (mkfifo(fifo.c_str(), 0644) == 0) rename(fifo.c_str(), target.c_str());
      std::ofstream(file) << "text\r\n";
      rename(file.c_str(), target.c_str());
      ++swaps_;
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

TEST(PlantedFifo, ReadingCommandsNeverWaitOnIt) {
  TempDir c;
  c.Write("f.txt", "text\r\n");
  ShellSession sh(OnDrives({{'C', c.path()}}));
  FifoSwapper swapper(c.path(), "f.txt");
  const auto start = Clock::now();
  // Rounds go on until the name has changed hands often enough under them.
  for (int round = 0; round < 150 || (swapper.Swaps() < 300 && round < 5000); ++round) {
    for (const char* line : {"TYPE F.TXT", "COPY F.TXT G.TXT"}) {
      Picture p = sh.Run(line);
      ASSERT_FALSE(p.rows.empty()) << line << " did not come back, round " << round;
      ASSERT_EQ(p.rows[p.caretY], "C:\\>") << line << ", round " << round << "\n" << Joined(p.rows);
    }
  }
  EXPECT_LT(SecondsSince(start), 60.0);
  EXPECT_GE(swapper.Swaps(), 300);
  EXPECT_TRUE(sh.Running());
}

// The shell as it is when every file handle it may have is taken but the few it holds:
// a directory it cannot open is reported, never listed as empty or taken as missing.
class OutOfHandles : public ::testing::Test {
 protected:
  OutOfHandles() {
    c.Write("a.txt", "alpha\r\n");
    c.Write("sub/b.txt", "bravo\r\n");
    c.Write("full/c.txt", "charlie\r\n");
    c.Write("empty/.keep", "");
    unlink((c / "empty/.keep").c_str());
  }
  // Lowers the running shell's limit to the lowest handle number it has free: every
  // number below the limit is taken, so no open can succeed.
  void Starve(ShellSession& sh) {
    for (int fd = 0; fd < 1024; ++fd) {
      char link[64], target[256];
      std::snprintf(link, sizeof link, "/proc/%d/fd/%d", static_cast<int>(sh.pid()), fd);
      if (readlink(link, target, sizeof target) < 0) {
        limit = static_cast<rlim_t>(fd);
        break;
      }
    }
    struct rlimit r {};
    r.rlim_cur = limit;
    r.rlim_max = 4096;
    ASSERT_EQ(prlimit(sh.pid(), RLIMIT_NOFILE, &r, nullptr), 0);
  }
  TempDir c;
  rlim_t limit = 0;
};

TEST_F(OutOfHandles, CommandsReportTheDirectoryTheyCannotRead) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers test whether memory can be read through a pipe of their own: with no
  // handle free they take a sound object for a broken one and end the shell.
  GTEST_SKIP() << "the sanitizers need a free file handle of their own";
#endif
  struct Case {
    std::string line;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"DIR", {" Volume in drive C has no label", " Directory of C:\\*.*", "", "Access denied"}},
      {"DIR SUB\\*.*",
       {" Volume in drive C has no label", " Directory of C:\\SUB\\*.*", "", "Access denied"}},
      {"TYPE A.TXT", {"Access denied", "        0 File(s) typed"}},
      {"TYPE *.TXT", {"Access denied", "        0 File(s) typed"}},
      {"ATTRIB", {"Access denied"}},
      {"COPY *.TXT NEW.TXT", {"Access denied", "        0 File(s) copied"}},
      {"DEL *.TXT", {"Access denied", "        0 File(s) deleted"}},
      {"CD SUB", {"Invalid directory"}},
      {"RD FULL", {"Invalid path, not directory,", "or directory not empty"}},
      {"RD EMPTY", {"Invalid path, not directory,", "or directory not empty"}},
  };
  ShellSession sh(OnDrives({{'C', c.path()}}));
  sh.Run("VER");
  Starve(sh);
  for (const Case& t : cases) {
    sh.Run(t.line);
    EXPECT_EQ(sh.Output(t.line), t.out) << t.line << " at " << limit << " handles";
  }
  EXPECT_TRUE(c.Exists("full/c.txt"));
  EXPECT_TRUE(c.Exists("a.txt"));
  struct stat st {};
  EXPECT_EQ(stat((c / "empty").c_str(), &st), 0) << "RD removed a directory it could not read";
  // With one handle free (or all of them back) the shell lists and shows as before.
  for (rlim_t more : {rlim_t{1}, rlim_t{1000}}) {
    struct rlimit r {};
    r.rlim_cur = limit + more;
    r.rlim_max = 4096;
    ASSERT_EQ(prlimit(sh.pid(), RLIMIT_NOFILE, &r, nullptr), 0);
    sh.Run("DIR SUB\\*.*");
    std::vector<std::string> out = sh.Output("DIR SUB\\*.*");
    ASSERT_EQ(out.size(), 7u) << Joined(out);
    EXPECT_EQ(out[3].substr(0, 2), ". ") << Joined(out);
    EXPECT_EQ(out[4].substr(0, 3), ".. ") << Joined(out);
    EXPECT_EQ(out[5].substr(0, 9), "B        ") << Joined(out);
    EXPECT_EQ(out[6].substr(0, 17), "        3 File(s)") << Joined(out);
    if (more == 1) continue;  // the search holds that one handle: the file would not open
    sh.Run("TYPE SUB\\B.TXT");
    EXPECT_EQ(
        sh.Output("TYPE SUB\\B.TXT"),
        (std::vector<std::string>{"C:\\SUB\\B.TXT => CON", "bravo", "        1 File(s) typed"}))
        << more;
  }
}

// The listings of DIR's switches report it the same way: never an empty directory.
TEST_F(OutOfHandles, DirSwitchesReportTheDirectoryTheyCannotRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need a free file handle of their own";
#endif
  SessionOptions options = OnDrives({{'C', c.path()}});
  options.args.push_back("--extensions");
  ShellSession sh(options);
  sh.Run("VER");
  Starve(sh);
  for (const char* line : {"DIR /B", "DIR /W", "DIR /S", "DIR /O:N"}) {
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    ASSERT_FALSE(out.empty()) << line;
    auto denied = std::find(out.begin(), out.end(), "Access denied");
    ASSERT_NE(denied, out.end()) << line << ": " << Joined(out);
    // No count of the directory follows, as if it had been read and found empty.
    if (denied + 1 != out.end()) {
      EXPECT_EQ(denied[1].find("File(s)"), std::string::npos) << line << ": " << Joined(out);
    }
  }
}

}  // namespace
}  // namespace kova::test
