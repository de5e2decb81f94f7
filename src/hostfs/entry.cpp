// The host side of an entry's look: stat with links kept inside the drive, and the
// stored attribute byte in the extended attribute user.DOSATTRIB (a hex text such as
// "0x22"), read by name, through /proc, or by getxattrat where the kernel has it.
#include "hostfs/entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/host_path.h"

namespace kova::hostfs {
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

}  // namespace

bool NotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

std::optional<uint8_t> StoredAt(const std::string& path, bool follow) {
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

bool WriteStoredAt(const std::string& path, std::string_view text) {
  return setxattr(path.c_str(), AttrName, text.data(), text.size(), 0) == 0;
}

std::string PathOf(const HostRoot& root, const std::string& hostPath, int fd) {
  return root.Confines() ? FdPath(fd) : hostPath;
}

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

namespace {

// The stored byte of a name in an open directory, its last part not followed (should the
// name become a link meanwhile, the link's own attributes are read): 0, or the error of a
// name that is gone or leads nowhere. Any other failure reads as nothing stored.
int StoredEntryIn(int dirFd, const char* name, std::optional<uint8_t>& stored) {
  char buffer[64];
  ssize_t n = StoredIn(dirFd, name, buffer, sizeof buffer);
  if (n > 0) {
    stored = ParseStored(buffer, n);
    return 0;
  }
  if (n == -2 || (n < 0 && errno == ERANGE)) {
    const std::string path = JoinHost(FdPath(dirFd), name);
    stored = StoredAt(path, false);
    if (stored || !NotThere(errno)) return 0;
    // Nothing read: a name still there has nothing stored, one gone says so.
    struct stat st {};
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  }
  return n < 0 && NotThere(errno) ? errno : 0;
}

}  // namespace

int StatEntryIn(int dirFd, const char* name, struct stat& st, std::optional<uint8_t>& stored) {
  stored.reset();
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return IsLink;
  StoredEntryIn(dirFd, name, stored);
  return 0;
}

int LookEntryIn(int dirFd, const char* name, unsigned char listedType, EntryParts parts,
                struct stat& st, std::optional<uint8_t>& stored, bool& statTaken) {
  stored.reset();
  statTaken = true;
  if (parts == EntryParts::FileStored && listedType == DT_REG) {
    statTaken = false;
    return StoredEntryIn(dirFd, name, stored);
  }
  if (parts != EntryParts::FileStat) return StatEntryIn(dirFd, name, st, stored);
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return IsLink;
  if (!S_ISREG(st.st_mode)) StoredEntryIn(dirFd, name, stored);
  return 0;
}

}  // namespace kova::hostfs
