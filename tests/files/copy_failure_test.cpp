// COPY and MOVE when writing fails part-way (the DOS layer's fault seam, a file-size limit,
// a disk too small for the old and the new file at once): the old destination is kept
// whole, no temporary is left beside it, and the source stays.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/files_fixture.h"
#include "support/local_shell.h"

namespace kova::test {
namespace {

// Every name in a host directory, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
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

std::string Closing(const std::string& verb, int count) {
  return "        " + std::to_string(count) + " File(s) " + (verb == "COPY" ? "copied" : "moved");
}

TEST(CopyFailure, AWriteThatFailsPartWayLeavesNoCopyAndKeepsTheOldOne) {
  for (const char* verb : {"COPY", "MOVE"}) {
    for (const bool existing : {false, true}) {
      TempDir c, d;
      c.Write("big.dat", std::string(100000, 'b'));
      if (existing) d.Write("big.dat", "the old copy");
      LocalShell local(c.path(), d.path());
      local.sh.dos->InjectDiskFullAfter(5000);
      const std::string line = std::string(verb) + " BIG.DAT D:";
      std::vector<std::string> rows = local.Run(line);
      EXPECT_EQ(rows, (std::vector<std::string>{"C:\\BIG.DAT => D:\\BIG.DAT",
                                                "\aInsufficient disk space for D:\\BIG.DAT",
                                                Closing(verb, 0)}))
          << line;
      EXPECT_EQ(local.sh.lastStatus, 1) << line;
      EXPECT_EQ(NamesIn(d.path()),
                existing ? std::vector<std::string>{"big.dat"} : std::vector<std::string>{})
          << line;
      EXPECT_EQ(d.Read("big.dat"), existing ? "the old copy" : "") << line;
      EXPECT_EQ(c.Read("big.dat"), std::string(100000, 'b')) << line;
      // Once there is room again the same copy goes through whole.
      local.sh.dos->InjectDiskFullAfter(-1);
      rows = local.Run(line);
      EXPECT_EQ(rows.back(), Closing(verb, 1));
      EXPECT_EQ(local.sh.lastStatus, 0) << line;
      EXPECT_EQ(d.Read("big.dat"), std::string(100000, 'b')) << line;
      EXPECT_EQ(NamesIn(d.path()), std::vector<std::string>{"big.dat"}) << line;
    }
  }
}

// Runs one line in a shell of a child process whose files may grow to `limit` bytes (a
// write past it fails, SIGXFSZ ignored), with unnamed files or temporary names; gives the
// rows it wrote.
std::vector<std::string> RunLimited(const std::string& c, const std::string& d,
                                    const std::string& line, rlim_t limit, bool unnamed) {
  int fds[2];
  if (pipe(fds) != 0) return {"no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit most{limit, limit};
    setrlimit(RLIMIT_FSIZE, &most);
    dos::Dos::UseUnnamedFiles(unnamed);
    LocalShell local(c, d);
    std::string text;
    for (const std::string& row : local.Run(line)) text += row + "\n";
    const ssize_t ignored = write(fds[1], text.data(), text.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    rows.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return rows;
}

TEST(CopyFailure, AFileSizeLimitReachedPartWayKeepsTheOldDestination) {
  for (const char* verb : {"COPY", "MOVE"}) {
    for (const bool unnamed : {true, false}) {
      TempDir c, d;
      c.Write("big.dat", std::string(1 << 20, 'n'));
      d.Write("old.dat", "the old copy");
      const std::string line = std::string(verb) + " BIG.DAT D:OLD.DAT";
      EXPECT_EQ(
          RunLimited(c.path(), d.path(), line, 64 * 1024, unnamed),
          (std::vector<std::string>{"C:\\BIG.DAT => D:\\OLD.DAT",
                                    "\aInsufficient disk space for D:\\OLD.DAT", Closing(verb, 0)}))
          << line << (unnamed ? "" : " (named temporaries)");
      EXPECT_EQ(d.Read("old.dat"), "the old copy") << line;
      EXPECT_EQ(NamesIn(d.path()), std::vector<std::string>{"old.dat"}) << line;
      EXPECT_EQ(c.Read("big.dat"), std::string(1 << 20, 'n')) << line;
    }
  }
}

// A file system of its own, too small to hold the old destination and its replacement.
struct SmallDisk {
  TempDir dir;
  bool mounted = false;
  SmallDisk() { mounted = mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=256k") == 0; }
  ~SmallDisk() {
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
};

TEST(CopyFailure, ADiskThatCannotHoldOldAndNewKeepsTheOld) {
  for (const char* verb : {"COPY", "MOVE"}) {
    SmallDisk d;
    if (!d.mounted) GTEST_SKIP() << "cannot mount a small file system here";
    TempDir c;
    const std::string old(150 * 1024, 'o'), fresh(150 * 1024, 'n');
    c.Write("new.dat", fresh);
    d.dir.Write("old.dat", old);
    LocalShell local(c.path(), d.dir.path());
    const std::string line = std::string(verb) + " NEW.DAT D:OLD.DAT";
    EXPECT_EQ(local.Run(line), (std::vector<std::string>{
                                   "C:\\NEW.DAT => D:\\OLD.DAT",
                                   "\aInsufficient disk space for D:\\OLD.DAT", Closing(verb, 0)}))
        << line;
    EXPECT_EQ(d.dir.Read("old.dat"), old) << line;
    EXPECT_EQ(NamesIn(d.dir.path()), std::vector<std::string>{"old.dat"}) << line;
    EXPECT_EQ(c.Read("new.dat"), fresh) << line;
  }
}

}  // namespace
}  // namespace kova::test
