// Files written beside the name they are to have, on the host: temporary names that tell
// a dead writer's file from a live one's, the sweep of those a killed writer left, and
// the steps that give a finished file its name without ever replacing another.
#include "hostfs/write_temps.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/host_path.h"
#include "hostfs/dir_reader.h"
#include "hostfs/entry.h"
#include "hostfs/host_root.h"

namespace kova::hostfs {
namespace {

// ".~kova-<pid>-<n>.tmp": the writer's process id tells a dead writer's file from a live one's.
constexpr std::string_view TempHead = ".~kova-";
constexpr std::string_view TempTail = ".tmp";
// A temporary whose lock is free but whose writer's number is alive is taken as just made
// (the lock follows its making at once) unless it was last written longer ago than this:
// the number has then passed to another process.
constexpr time_t StaleSeconds = 60;

std::atomic<unsigned> tempCounter{0};

std::string TempName(unsigned n) {
  std::string name(TempHead);
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(n);
  name += TempTail;
  return name;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() < 11 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id in a temporary's name; 0 when the name is no such temporary.
pid_t TempOwner(std::string_view name) {
  if (name.size() <= TempHead.size() + TempTail.size() || !name.starts_with(TempHead) ||
      !name.ends_with(TempTail)) {
    return 0;
  }
  name = name.substr(TempHead.size(), name.size() - TempHead.size() - TempTail.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash)) ||
      !AllDigits(name.substr(dash + 1))) {
    return 0;
  }
  const long pid = std::atol(std::string(name.substr(0, dash)).c_str());
  return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

std::atomic<bool> linkByHandle{true};

}  // namespace

std::string NextTempName() {
  return TempName(tempCounter.fetch_add(1, std::memory_order_relaxed));
}

void CarryStoredAttr(int dirFd, const std::string& leaf, int toFd) {
  const std::string path = JoinHost(FdPath(dirFd), leaf);
  char value[256];
  const ssize_t n = lgetxattr(path.c_str(), StoredAttrName, value, sizeof value);
  if (n > 0) fsetxattr(toFd, StoredAttrName, value, static_cast<size_t>(n), 0);
}

int LinkUnnamed(int fd, const std::string& self, int dirFd, const std::string& name) {
  if (linkByHandle.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    linkByHandle.store(false, std::memory_order_relaxed);
  }
  return linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
}

bool IsWriteTemp(std::string_view hostName) {
  return TempOwner(hostName) != 0;
}

void SweepWriteTemps(int dirFd) {
  const int scan = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  hostfs::DirReader d(scan);
  const time_t now = time(nullptr);
  while (const dirent64* e = d.Next()) {
    const pid_t owner = TempOwner(e->d_name);
    if (owner == 0) continue;
    const int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A writer at work holds its lock for as long as the file has that name.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)) {
      const bool writerGone = owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH) ||
                              now - st.st_mtime > StaleSeconds;
      struct stat there {};
      if (writerGone && fstatat(dirFd, e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          there.st_dev == st.st_dev && there.st_ino == st.st_ino) {
        unlinkat(dirFd, e->d_name, 0);
      }
    }
    close(fd);
  }
}

int RenameNoReplace(int fromDir, const std::string& fromLeaf, int toDir, const std::string& toLeaf,
                    bool isDir) {
  if (renameat2(fromDir, fromLeaf.c_str(), toDir, toLeaf.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without that flag: a hard link fails on an existing name, then the old
  // name goes. Directories cannot be linked; they are refused rather than risked.
  if (isDir) return EACCES;
  if (linkat(fromDir, fromLeaf.c_str(), toDir, toLeaf.c_str(), 0) != 0) return errno;
  if (unlinkat(fromDir, fromLeaf.c_str(), 0) != 0) {
    int e = errno;
    unlinkat(toDir, toLeaf.c_str(), 0);
    return e;
  }
  return 0;
}

}  // namespace kova::hostfs
