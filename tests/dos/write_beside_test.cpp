// Files written beside their destination: the replaced file's mode, stored attributes and
// place (through a link) carried over, unnamed files or temporary names alike; temporaries
// never listed nor reached by name, and swept by the next write once their writer is gone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

#include "base/charset.h"
#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

std::vector<std::string> HostNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Stored(const std::string& path) {
  char value[32] = {};
  const ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Gives a host file a last-write time long ago.
void MakeOld(const std::string& path) {
  const timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 1 January 2000
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A process id that no process has now.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

class WriteBeside : public TempDrives {
 protected:
  void TearDown() override {
    Dos::UseUnnamedFiles(true);
    TempDrives::TearDown();
  }
  // Writes text as the whole new content of a DOS path.
  int Replace(const std::string& path, const std::string& text) {
    int h = -1;
    if (int e = dos_->DosCreateFile(path, h); e != DosOk) return e;
    EXPECT_EQ(dos_->DosWriteBlock(h, text.data(), text.size()), static_cast<int64_t>(text.size()));
    return dos_->DosCloseFile(h);
  }
};

TEST_F(WriteBeside, AReplacedFileKeepsItsModeStoredBitsAndPlace) {
  for (const bool unnamed : {true, false}) {
    Dos::UseUnnamedFiles(unnamed);
    const std::string how = unnamed ? "unnamed" : "named";
    WriteHostFile(C("keep.txt"), "old");
    chmod(C("keep.txt").c_str(), 0640);
    ASSERT_EQ(setxattr(C("keep.txt").c_str(), "user.DOSATTRIB", "0x24", 4, 0), 0);
    mkdir(C("real").c_str(), 0777);
    WriteHostFile(C("real/target.txt"), "old target");
    unlink(C("link.txt").c_str());
    ASSERT_EQ(symlink("real/target.txt", C("link.txt").c_str()), 0);
    Start();
    ASSERT_EQ(Replace("C:\\KEEP.TXT", "new"), DosOk) << how;
    EXPECT_EQ(ReadHostFile(C("keep.txt")), "new") << how;
    EXPECT_EQ(ModeOf(C("keep.txt")) & 0777, 0640u) << how;
    EXPECT_EQ(Stored(C("keep.txt")), "0x24") << how;
    // A link inside the drive is written through: the file it leads to is replaced.
    ASSERT_EQ(Replace("C:\\LINK.TXT", "new target"), DosOk) << how;
    EXPECT_TRUE(S_ISLNK(ModeOf(C("link.txt")))) << how;
    EXPECT_EQ(ReadHostFile(C("real/target.txt")), "new target") << how;
    // A new file, and one discarded: nothing of the discarded one is left.
    ASSERT_EQ(Replace("C:\\FRESH.TXT", "fresh"), DosOk) << how;
    int h = -1;
    ASSERT_EQ(dos_->DosCreateFile("C:\\KEEP.TXT", h), DosOk);
    EXPECT_EQ(dos_->DosWriteBlock(h, "half", 4), 4);
    EXPECT_EQ(dos_->DosDiscardFile(h), DosOk);
    EXPECT_EQ(ReadHostFile(C("keep.txt")), "new") << how;
    EXPECT_EQ(HostNames(c_),
              (std::vector<std::string>{"fresh.txt", "keep.txt", "link.txt", "real"}))
        << how;
    unlink(C("fresh.txt").c_str());
  }
}

TEST_F(WriteBeside, AFileTheNameBecameMeanwhileThatMayNotBeReplacedIsKept) {
  WriteHostFile(C("a.txt"), "old");
  Start();
  int h = -1;
  ASSERT_EQ(dos_->DosCreateFile("C:\\A.TXT", h), DosOk);
  EXPECT_EQ(dos_->DosWriteBlock(h, "new", 3), 3);
  chmod(C("a.txt").c_str(), 0444);  // made read-only while the copy was written
  EXPECT_EQ(dos_->DosCloseFile(h), DosAccessDenied);
  EXPECT_EQ(ReadHostFile(C("a.txt")), "old");
  EXPECT_EQ(HostNames(c_), std::vector<std::string>{"a.txt"});
}

TEST_F(WriteBeside, TemporariesAreNeverListedAndGoOnceTheirWriterIsGone) {
  const std::string dead = ".~kova-" + std::to_string(DeadPid()) + "-0.tmp";
  const std::string liveButOld = ".~kova-1-7.tmp";  // process 1 runs, but wrote long ago
  const std::string held = ".~kova-" + std::to_string(DeadPid()) + "-3.tmp";
  const std::string justMade = ".~kova-1-9.tmp";
  const std::string notOurs = ".~kova-notes.tmp";  // no writer's name: a file like any other
  for (const std::string& name : {dead, liveButOld, held, justMade, notOurs}) {
    WriteHostFile(C(name), "left");
  }
  MakeOld(C(liveButOld));
  // A writer at work holds its lock on the file (another shell, here this test).
  const int lock = open(C(held).c_str(), O_RDONLY);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  Start();
  EXPECT_EQ(Names("C:\\*.*"), (std::vector<std::string>{"~KOVA-~1.TMP"}));
  int h = -1;
  EXPECT_EQ(dos_->DosOpenFile("C:\\" + UpperText(dead), h), DosFileNotFound);
  EXPECT_EQ(dos_->DosOpenFile("C:\\" + dead, h), DosFileNotFound);
  ASSERT_EQ(Replace("C:\\NEW.TXT", "new"), DosOk);
  std::vector<std::string> left = {held, justMade, notOurs, "new.txt"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(HostNames(c_), left);
  close(lock);
  // A directory that looks empty can be removed though a killed copy left its file there.
  mkdir(C("sub").c_str(), 0777);
  WriteHostFile(C("sub/" + dead), "left");
  dos_->EndSearches();
  EXPECT_EQ(Names("C:\\SUB\\*.*"), (std::vector<std::string>{".", ".."}));
  EXPECT_TRUE(dos_->DosRemoveDir("C:\\SUB"));
  EXPECT_FALSE(HostExists(C("sub")));
}

}  // namespace
}  // namespace kova::dos::testing
