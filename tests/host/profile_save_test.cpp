// Saving several keys at once: one replace of the whole file (a writer killed at any
// moment leaves the old file or the new one, never a mix, and no temporary wider than the
// file), leftovers of dead writers cleared by the next save, and writers that lock each
// other out so that no one's change is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "services/profile.h"
#include "support/temp_dir.h"

namespace kova::host {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::TempDir;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Each value is built from v, so a file mixed from two saves gives itself away: with v "7",
// TextColor must read "7 7 7" beside a Prompt and a BackgroundColor of "7".
Entries Three(const std::string& v) {
  return {{"Prompt", v}, {"TextColor", v + " " + v + " " + v}, {"BackgroundColor", v}};
}

std::string Value(const std::string& file, const char* section, const char* key) {
  return GetPrivateProfileString(section, key, "<none>", 256, file);
}

// The names beside the settings file other than itself.
std::vector<std::string> Others(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (name != "kova.ini") names.push_back(name);
  }
  return names;
}

// The child ends at once and waitpid reaps it, so the pid returned belongs to no process.
// Unreaped, it would stay a zombie whose pid still exists.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ProfileSave, AllKeysInOneReplace) {
  TempDir dir;
  const std::string file =
      dir.Write("kova.ini", "[KOVA]\r\nPrompt=old\r\n[Drives]\r\nC=/\r\n", 0600);
  Entries entries = Three("7");
  entries.push_back({"Bad=Key", "x"});  // refused alone
  // The result holds one flag per entry, in the order given.
  EXPECT_EQ(WritePrivateProfileStrings("KOVA", entries, file),
            (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(ReadHostFile(file),
            "[KOVA]\r\nPrompt=7\r\nTextColor=7 7 7\r\nBackgroundColor=7\r\n[Drives]\r\nC=/\r\n");
  // The directory still allows a rename over the file, so the refusal has to come from the file's
  // own mode.
  chmod(file.c_str(), 0400);
  EXPECT_EQ(WritePrivateProfileStrings("KOVA", Three("8"), file),
            (std::vector<bool>{false, false, false}));
}

TEST(ProfileSave, AKilledWriterLeavesTheOldFileOrTheNewOneWhole) {
  TempDir dir;
  const std::string file =
      dir.Write("kova.ini",
                "; kept\n[KOVA]\nPrompt=0\nTextColor=0 0 0\nBackgroundColor=0\n"
                "[Other]\nKey=stays\n",
                0600);
  // A fixed seed gives the same sequence of delays on every run.
  std::mt19937 random(12);
  for (int round = 0; round < 40; ++round) {
    pid_t writer = fork();
    if (writer == 0) {
      // The loop has no end, so the child never goes on into the parent's checks; only the kill
      // stops it.
      for (unsigned i = 1;; ++i) WritePrivateProfileStrings("KOVA", Three(std::to_string(i)), file);
    }
    // Waits from 200 to 3199 microseconds, so that kills land at different points of a save.
    usleep(200 + random() % 3000);
    kill(writer, SIGKILL);
    // Once the writer is reaped, nothing changes the directory under the checks below.
    waitpid(writer, nullptr, 0);
    // Which save came last is unknown, so Prompt tells the number and the other keys must agree
    // with it.
    const std::string prompt = Value(file, "KOVA", "Prompt");
    EXPECT_EQ(Value(file, "KOVA", "TextColor"), prompt + " " + prompt + " " + prompt) << round;
    EXPECT_EQ(Value(file, "KOVA", "BackgroundColor"), prompt) << round;
    EXPECT_EQ(Value(file, "Other", "Key"), "stays") << round;
    EXPECT_EQ(ReadHostFile(file).rfind("; kept\n", 0), 0u) << round;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << round;
    for (const std::string& name : Others(dir)) {
      ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0077, 0u) << name << " is wider than the file it stands in for";
    }
  }
  // The next save clears what the dead writers left.
  EXPECT_EQ(WritePrivateProfileStrings("KOVA", Three("9"), file),
            (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(Others(dir).empty());
}

TEST(ProfileSave, OnlyTheLeftoversOfDeadWritersAreRemoved) {
  TempDir dir;
  const std::string file = dir.Write("kova.ini", "[KOVA]\nPrompt=0\n", 0600);
  const std::string dead = ".kova.ini." + std::to_string(DeadPid()) + ".0.tmp";
  // The parent process is still running, so a temporary that bears its pid counts as one in use.
  const std::string alive = ".kova.ini." + std::to_string(getppid()) + ".0.tmp";
  // Near misses: no number where the pid goes, another settings file's name, and a name of another
  // form.
  const char* const unrelated[] = {".kova.ini.x.0.tmp", ".other.ini.1.0.tmp", "kova.ini.bak"};
  dir.Write(dead, "partial", 0600);
  dir.Write(alive, "being written", 0600);
  for (const char* name : unrelated) dir.Write(name, "", 0600);
  ASSERT_TRUE(WritePrivateProfileString("KOVA", "Prompt", "1", file));
  EXPECT_FALSE(HostExists(dir / dead));
  EXPECT_TRUE(HostExists(dir / alive));
  for (const char* name : unrelated) EXPECT_TRUE(HostExists(dir / name)) << name;
}

// A writer that read the file before another's replace and wrote after it would drop the other's
// key; the count of missing keys shows that.
TEST(ProfileSave, WritersAtOnceLoseNoOnesChange) {
  TempDir dir;
  const std::string file = dir / "kova.ini";  // made by whichever writer comes first
  constexpr int Writers = 3, KeysEach = 60;
  std::vector<pid_t> writers;
  for (int w = 0; w < Writers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      bool ok = true;
      for (int k = 0; k < KeysEach; ++k) {
        const std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
        // The write stands left of && so that it is still made after an earlier one has failed.
        ok = WritePrivateProfileString("Keys", key, std::to_string(k), file) && ok;
      }
      // _exit leaves without running the destructors and the rest of the test run that the child
      // copied from its parent.
      _exit(ok ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int missing = 0;
  for (int w = 0; w < Writers; ++w) {
    for (int k = 0; k < KeysEach; ++k) {
      const std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
      if (Value(file, "Keys", key.c_str()) != std::to_string(k)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace kova::host
