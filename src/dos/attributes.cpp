// File attributes on the host: ReadOnly is the owner's write permission (a directory's is
// only stored), Hidden a leading dot or the stored bit, and the stored bits live in the
// extended attribute user.DOSATTRIB as a hex text such as "0x22".
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

constexpr const char* AttrName = StoredAttrName;

// The hex number at the start of the stored value; other programs may write more after it.
std::optional<uint8_t> ParseStored(const char* text, ssize_t length) {
  ssize_t i = 0;
  if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
  unsigned value = 0;
  ssize_t digits = 0;
  for (; i < length && digits < 8; ++i, ++digits) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * 16 + d;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<uint8_t>(value & 0xFF);
}

// follow: false leaves a link in the last place unfollowed.
std::optional<uint8_t> StoredAt(const std::string& path, bool follow = true) {
  auto get = follow ? getxattr : lgetxattr;
  char buffer[64];
  ssize_t n = get(path.c_str(), AttrName, buffer, sizeof buffer);
  if (n < 0 && errno == ERANGE) {
    std::string big(4096, '\0');
    n = get(path.c_str(), AttrName, big.data(), big.size());
    if (n <= 0) return std::nullopt;
    return ParseStored(big.data(), n);
  }
  if (n <= 0) return std::nullopt;
  return ParseStored(buffer, n);
}

// The stored value of a name in an open directory, its last part not followed, by
// getxattrat(2) (a name walked from the directory itself, nothing through /proc): the
// length, -1 with errno set, or -2 where the kernel has no such call.
ssize_t StoredIn(int dirFd, const char* name, char* buffer, size_t size) {
#if defined(__linux__)
#ifndef SYS_getxattrat
#define SYS_getxattrat 464  // the same number on every architecture
#endif
  static std::atomic<bool> have{true};
  if (have.load(std::memory_order_relaxed)) {
    struct {
      uint64_t value;
      uint32_t size;
      uint32_t flags;
    } args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
    long n =
        syscall(SYS_getxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, AttrName, &args, sizeof args);
    if (n >= 0 || (errno != ENOSYS && errno != EINVAL && errno != E2BIG)) {
      return static_cast<ssize_t>(n);
    }
    have.store(false, std::memory_order_relaxed);
  }
#endif
  (void)dirFd, (void)name, (void)buffer, (void)size;
  return -2;
}

// The file behind an open O_PATH handle, by a name the calls without an *at form take.
std::string PathOf(const HostRoot& root, const std::string& hostPath, int fd) {
  return root.Confines() ? FdPath(fd) : hostPath;
}

}  // namespace

std::optional<uint8_t> ReadStoredAttr(const HostRoot& root, const std::string& hostPath) {
  int fd = root.Open(hostPath, O_PATH);
  if (fd < 0) return std::nullopt;
  std::optional<uint8_t> stored = StoredAt(PathOf(root, hostPath, fd));
  close(fd);
  return stored;
}

int StatEntry(const HostRoot& root, const std::string& hostPath, struct stat& st,
              std::optional<uint8_t>& stored) {
  stored.reset();
  if (!root.Confines()) {
    if (stat(hostPath.c_str(), &st) != 0) return errno;
    stored = StoredAt(hostPath);
    return 0;
  }
  int fd = root.Open(hostPath, O_PATH);
  if (fd < 0) return errno;
  int e = fstat(fd, &st) == 0 ? 0 : errno;
  if (e == 0) stored = StoredAt(FdPath(fd));
  close(fd);
  return e;
}

int StatEntryIn(int dirFd, const char* name, struct stat& st, std::optional<uint8_t>& stored) {
  stored.reset();
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return IsLink;
  // Not followed: should the name become a link meanwhile, its own attributes are read.
  char buffer[64];
  ssize_t n = StoredIn(dirFd, name, buffer, sizeof buffer);
  if (n == -2) {
    stored = StoredAt(JoinHost(FdPath(dirFd), name), false);
  } else if (n > 0) {
    stored = ParseStored(buffer, n);
  } else if (n < 0 && errno == ERANGE) {
    stored = StoredAt(JoinHost(FdPath(dirFd), name), false);
  }
  return 0;
}

uint8_t HostAttr(const HostRoot& root, const std::string& hostPath, std::string_view hostName,
                 const struct stat& st) {
  return AttrOf(ReadStoredAttr(root, hostPath), hostName, st);
}

uint8_t AttrOf(std::optional<uint8_t> stored, std::string_view hostName, const struct stat& st) {
  uint8_t attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr = AttrDirectory;
    if (stored) attr |= *stored & (AttrReadOnly | AttrHidden | AttrSystem | AttrArchive);
  } else {
    if ((st.st_mode & S_IWUSR) == 0) attr |= AttrReadOnly;
    attr |= stored ? (*stored & (AttrHidden | AttrSystem | AttrArchive)) : AttrArchive;
  }
  if (!hostName.empty() && hostName[0] == '.') attr |= AttrHidden;
  return attr;
}

uint8_t Dos::DosGetAttr(std::string_view path) {
  Resolved r = Resolve(path);
  if (r.error != DosOk) {
    lastError_ = r.error;
    return 0;
  }
  lastError_ = DosOk;
  if (r.isRoot) return AttrDirectory;
  return HostAttr(*r.root, r.HostPath(), r.hostName, r.st);
}

bool Dos::DosSetAttr(std::string_view path, uint8_t attr) {
  Resolved r = Resolve(path);
  if (r.error != DosOk || r.isRoot) {
    lastError_ = r.isRoot ? DosAccessDenied : r.error;
    return false;
  }
  // Changed through a handle on what the path was found to be, so that a link put in its
  // place meanwhile is not followed out of the drive.
  const int fd = r.root->Open(r.HostPath(), O_PATH);
  if (fd < 0) {
    lastError_ = errno == LeavesRoot ? DosAccessDenied : ErrnoToDos(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  const std::string host = PathOf(*r.root, r.HostPath(), fd);
  const bool dir = S_ISDIR(r.st.st_mode);
  const bool dotName = r.hostName[0] == '.';
  // A leading dot cannot be taken away by an attribute change.
  if (dotName && (attr & AttrHidden) == 0) {
    lastError_ = DosAccessDenied;
    return false;
  }
  uint8_t keep = AttrHidden | AttrSystem | AttrArchive | (dir ? AttrReadOnly : 0);
  uint8_t wanted = attr & keep;
  if (dotName) wanted &= static_cast<uint8_t>(~AttrHidden);
  std::optional<uint8_t> stored = StoredAt(host);
  uint8_t plain = dir ? 0 : AttrArchive;  // what an entry with nothing stored shows
  bool storeNeeded =
      stored ? (*stored & keep) != wanted || (dotName && (*stored & AttrHidden)) : wanted != plain;
  // The stored bits first: when the file system cannot keep them, nothing changes.
  if (storeNeeded) {
    char text[8];
    int length = std::snprintf(text, sizeof text, "0x%x", wanted);
    if (setxattr(host.c_str(), AttrName, text, static_cast<size_t>(length), 0) != 0) {
      lastError_ = DosAccessDenied;
      return false;
    }
  }
  if (!dir) {
    mode_t mode = r.st.st_mode & 07777;
    mode_t next =
        (attr & AttrReadOnly) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (next != mode && chmod(host.c_str(), next) != 0) {
      lastError_ = ErrnoToDos(errno);
      return false;
    }
  }
  lastError_ = DosOk;
  return true;
}

}  // namespace kova::dos
