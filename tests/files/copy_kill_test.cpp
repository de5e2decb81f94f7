// COPY and MOVE killed (SIGKILL to the whole shell) at random moments while a file is copied
// onto an existing one, on one file system and across two: the destination holds its old
// bytes or all the new ones, MOVE's source is there until its copy is whole, and no
// temporary outlives the next write into the destination's directory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "files/files_fixture.h"
#include "support/local_shell.h"

namespace kova::test {
namespace {

// A scratch directory in memory (tmpfs), on another file system than /tmp where the host
// keeps them apart.
struct MemoryDir {
  std::string path;
  MemoryDir() {
    std::string pattern = "/dev/shm/kova-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~MemoryDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

dev_t DeviceOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// The names in a directory that are none of the files the test made.
std::vector<std::string> StrayNames(const std::string& dir) {
  std::vector<std::string> stray;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "old.bin" && name != "new.bin" &&
          name != "note.txt") {
        stray.push_back(name);
      }
    }
    closedir(d);
  }
  return stray;
}

// Runs the line in a shell of a child process; gives the child.
pid_t StartShell(const std::string& c, const std::string& d, const std::string& line,
                 bool unnamed) {
  const pid_t pid = fork();
  if (pid == 0) {
    dos::Dos::UseUnnamedFiles(unnamed);
    LocalShell local(c, d);
    local.Run(line);
    _exit(0);
  }
  return pid;
}

struct Outcomes {
  int old = 0, fresh = 0;
};

// Kills the shell copying C:NEW.BIN onto D:OLD.BIN at moments spread over the time a whole
// copy takes, and checks what each kill leaves.
void KillLoop(const std::string& c, const std::string& d, const std::string& verb) {
  std::string oldBytes(6 << 20, 'o'), newBytes;
  newBytes.reserve((8 << 20) + 17);
  for (size_t i = 0; i < (8u << 20) + 17; ++i) newBytes += static_cast<char>('a' + i % 23);
  const std::string line = verb + " NEW.BIN D:OLD.BIN";
  auto lay = [&] {
    WriteHostFile(c + "/new.bin", newBytes);
    WriteHostFile(d + "/old.bin", oldBytes);
  };
  // How long a whole run takes here, start-up included.
  lay();
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(StartShell(c, d, line, true), &status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  ASSERT_EQ(ReadHostFile(d + "/old.bin"), newBytes) << line;

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> moment(0, std::max<long>(2000, whole * 3 / 2));
  Outcomes seen;
  for (int round = 0; round < 24; ++round) {
    lay();
    const bool unnamed = round % 2 == 0;
    const pid_t pid = StartShell(c, d, line, unnamed);
    usleep(static_cast<useconds_t>(moment(random)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    const std::string what =
        line + ", round " + std::to_string(round) + (unnamed ? "" : " (named temporaries)");
    const std::string after = ReadHostFile(d + "/old.bin");
    ASSERT_TRUE(after == oldBytes || after == newBytes)
        << what << ": the destination holds " << after.size() << " bytes of neither";
    (after == oldBytes ? seen.old : seen.fresh)++;
    if (verb == "MOVE") {
      // The source goes only once its copy is whole in place.
      if (after == oldBytes) {
        ASSERT_EQ(ReadHostFile(c + "/new.bin"), newBytes) << what;
      } else if (HostExists(c + "/new.bin")) {
        ASSERT_EQ(ReadHostFile(c + "/new.bin"), newBytes) << what;
      }
    }
    // The next write into the directory leaves no temporary behind.
    WriteHostFile(c + "/note.txt", "note");
    LocalShell next(c, d);
    const std::vector<std::string> rows = next.Run("COPY NOTE.TXT D:");
    ASSERT_EQ(rows.back(), "        1 File(s) copied") << what;
    ASSERT_EQ(StrayNames(d), std::vector<std::string>{}) << what;
    const std::vector<std::string> listing = next.Run("DIR D:\\");
    ASSERT_EQ(listing.back().substr(0, 17), "        2 File(s)")  // OLD.BIN and NOTE.TXT
        << what << "\n"
        << Joined(listing);
  }
  std::printf("%s: %d kills left the old file, %d the new one (a whole run %ld us)\n", line.c_str(),
              seen.old, seen.fresh, static_cast<long>(whole));
}

TEST(CopyKilled, OnOneFileSystemLeavesTheOldFileOrTheWholeNewOne) {
  for (const char* verb : {"COPY", "MOVE"}) {
    TempDir c, d;
    KillLoop(c.path(), d.path(), verb);
  }
}

TEST(CopyKilled, AcrossFileSystemsLeavesTheOldFileOrTheWholeNewOne) {
  MemoryDir c;
  TempDir d;
  if (c.path.empty() || DeviceOf(c.path) == DeviceOf(d.path())) {
    GTEST_SKIP() << "/dev/shm and /tmp are one file system here";
  }
  for (const char* verb : {"COPY", "MOVE"}) KillLoop(c.path, d.path(), verb);
}

}  // namespace
}  // namespace kova::test
