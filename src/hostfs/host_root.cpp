// Paths kept inside a drive's directory. The kernel's own check (openat2 with
// RESOLVE_BENEATH) is tried first; where it is missing, or where it refuses an absolute
// link that points back inside, the path is walked one part at a time from the root, each
// part opened with O_NOFOLLOW and each link read and checked before it is taken.
#include "hostfs/host_root.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <vector>

namespace kova::hostfs {
namespace {

constexpr int MostLinks = 40;  // as the host allows on one path

std::atomic<bool> haveOpenat2{true};

// The part of path below base ("" for base itself); false when path is not under it.
bool Under(std::string_view path, std::string_view base, std::string_view& rel) {
  if (base == "/") {
    if (path.empty() || path[0] != '/') return false;
    rel = path.substr(1);
    return true;
  }
  if (path.substr(0, base.size()) != base) return false;
  if (path.size() == base.size()) {
    rel = {};
    return true;
  }
  if (path[base.size()] != '/') return false;
  rel = path.substr(base.size() + 1);
  return true;
}

// Pushes the parts of a path in front of those still to come, in their order.
void PushFront(std::deque<std::string>& todo, std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_front(std::move(*it));
}

int Fail(std::vector<int>& stack, int error) {
  for (int fd : stack) close(fd);
  stack.clear();
  errno = error;
  return -1;
}

}  // namespace

void HostRoot::UseKernelCheck(bool on) {
  haveOpenat2.store(on, std::memory_order_relaxed);
}

std::string FdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

HostRoot::HostRoot(const std::string& dir, bool wide) : dir_(dir), real_(dir), wide_(wide) {
  OpenRoot();
}

void HostRoot::OpenRoot() {
  if (fd_ >= 0) close(fd_);
  real_ = dir_;
  char real[PATH_MAX];
  if (realpath(dir_.c_str(), real) != nullptr) real_ = real;
  fd_ = open(real_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat opened {};
  if (fd_ >= 0 && fstat(fd_, &opened) == 0) {
    dev_ = opened.st_dev;
    ino_ = opened.st_ino;
  } else if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  confined_ = !wide_ && real_ != "/";
}

bool HostRoot::Follow(const struct stat& now) {
  // A handle stays on the directory it was opened on: its identity, taken then, holds.
  if (fd_ >= 0 && dev_ == now.st_dev && ino_ == now.st_ino) return false;
  OpenRoot();
  return true;
}

HostRoot::~HostRoot() {
  if (fd_ >= 0) close(fd_);
}

HostRoot::HostRoot(HostRoot&& other) noexcept
    : dir_(std::move(other.dir_)),
      real_(std::move(other.real_)),
      fd_(other.fd_),
      dev_(other.dev_),
      ino_(other.ino_),
      confined_(other.confined_),
      wide_(other.wide_) {
  other.fd_ = -1;
}

int HostRoot::Open(std::string_view hostPath, int flags, mode_t mode) const {
  flags |= O_CLOEXEC;
  if ((flags & (O_CREAT | O_TMPFILE)) == 0) mode = 0;
  if (!confined_) return open(std::string(hostPath).c_str(), flags, mode);
  std::string_view rel;
  if (!Under(hostPath, dir_, rel) && !Under(hostPath, real_, rel)) {
    errno = LeavesRoot;
    return -1;
  }
  if (fd_ < 0) {
    errno = ENOENT;
    return -1;
  }
  const std::string relText = rel.empty() ? std::string(".") : std::string(rel);
  if (haveOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 4; ++attempt) {
      long fd = syscall(SYS_openat2, fd_, relText.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EAGAIN || errno == EINTR) continue;  // a rename raced the lookup
      if (errno == ENOSYS || errno == E2BIG) {
        haveOpenat2.store(false, std::memory_order_relaxed);
        break;
      }
      // Refused as leaving: an absolute link may still point back inside; the walk
      // tells the two apart.
      if (errno == EXDEV) break;
      return -1;
    }
  }
  return Walk(relText, flags, mode);
}

int HostRoot::Walk(std::string_view rel, int flags, mode_t mode) const {
  const bool followLast =
      (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
  std::vector<int> stack;  // directories entered below the root, innermost last
  auto current = [&] { return stack.empty() ? fd_ : stack.back(); };
  std::deque<std::string> todo;
  PushFront(todo, rel);
  int links = 0;
  for (;;) {
    if (todo.empty()) {
      // The path ends in a directory already entered ("." or ".." last).
      int fd = openat(current(), ".", flags, mode);
      int e = errno;
      for (int f : stack) close(f);
      errno = e;
      return fd;
    }
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return Fail(stack, LeavesRoot);
      close(stack.back());
      stack.pop_back();
      continue;
    }
    const bool last = todo.empty();
    int lastError = 0;
    if (last) {
      int fd = openat(current(), part.c_str(), flags | O_NOFOLLOW, mode);
      if (fd >= 0) {
        struct stat st {};
        // O_PATH with O_NOFOLLOW hands back a link itself rather than refusing it.
        if (!followLast || (flags & O_PATH) == 0 || fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
          for (int f : stack) close(f);
          return fd;
        }
        close(fd);
      } else if (!followLast || (errno != ELOOP && errno != ENOTDIR)) {
        return Fail(stack, errno);
      } else {
        lastError = errno;  // refused as a link: it is read below
      }
    }
    int next = openat(current(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return Fail(stack, errno);
    struct stat st {};
    if (fstat(next, &st) != 0) {
      int e = errno;
      close(next);
      return Fail(stack, e);
    }
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      ssize_t n = readlinkat(next, "", target, sizeof target - 1);
      close(next);
      if (++links > MostLinks) return Fail(stack, ELOOP);
      if (n <= 0) return Fail(stack, n == 0 ? ENOENT : errno);
      std::string_view to(target, static_cast<size_t>(n));
      if (to[0] == '/') {
        // An absolute link counts only when it points into the root's real directory.
        std::string_view inside;
        if (!Under(to, real_, inside)) return Fail(stack, LeavesRoot);
        for (int f : stack) close(f);
        stack.clear();
        to = inside;
      }
      std::string copy(to);
      PushFront(todo, copy);
      if (todo.empty()) todo.emplace_back(".");
      continue;
    }
    if (last) {
      // Not a link after all (swapped meanwhile): the first answer stands.
      close(next);
      return Fail(stack, lastError != 0 ? lastError : ELOOP);
    }
    if (!S_ISDIR(st.st_mode)) {
      close(next);
      return Fail(stack, ENOTDIR);
    }
    stack.push_back(next);
  }
}

// The stat of the root itself, or of a name right in it, takes one call: nothing on the
// way can lead outside, and a name that is no link is what it is. Anything else (a link
// to follow, a path further down) is opened with the check.
int HostRoot::Quick(std::string_view hostPath, struct stat& st, bool follow) const {
  if (!confined_) {
    const std::string path(hostPath);
    return (follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0 ? 0 : errno;
  }
  std::string_view rel;
  if (fd_ < 0 || (!Under(hostPath, dir_, rel) && !Under(hostPath, real_, rel))) return -1;
  if (rel.empty()) return fstat(fd_, &st) == 0 ? 0 : errno;
  if (rel.find('/') != std::string_view::npos || rel == "." || rel == "..") return -1;
  if (fstatat(fd_, std::string(rel).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return follow && S_ISLNK(st.st_mode) ? -1 : 0;
}

int HostRoot::Stat(std::string_view hostPath, struct stat& st) const {
  if (int quick = Quick(hostPath, st, true); quick >= 0) return quick;
  int fd = Open(hostPath, O_PATH);
  if (fd < 0) return errno;
  int e = fstat(fd, &st) == 0 ? 0 : errno;
  close(fd);
  return e;
}

int HostRoot::Lstat(std::string_view hostPath, struct stat& st) const {
  if (int quick = Quick(hostPath, st, false); quick >= 0) return quick;
  int fd = Open(hostPath, O_PATH | O_NOFOLLOW);
  if (fd < 0) return errno;
  int e = fstat(fd, &st) == 0 ? 0 : errno;
  close(fd);
  return e;
}

int HostRoot::OpenParent(std::string_view hostPath, std::string& leaf) const {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string_view::npos) {
    errno = EINVAL;
    return -1;
  }
  leaf = std::string(hostPath.substr(slash + 1));
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = EINVAL;
    return -1;
  }
  std::string_view parent = slash == 0 ? std::string_view("/") : hostPath.substr(0, slash);
  return Open(parent, O_PATH | O_DIRECTORY);
}

}  // namespace kova::hostfs
