// The host's own tree for the caches: a directory's stat through its drive's root, and
// its listable names read in one pass.
#include "hostfs/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/host_path.h"
#include "hostfs/dir_reader.h"
#include "hostfs/entry.h"

namespace kova::hostfs {
namespace {

// Regular files and directories are listed (links followed inside the drive); devices,
// sockets and pipes are not. A link that leads outside the drive is listed, so that it
// can be seen, though nothing can be done through it. *failed is set (with errno) when
// the entry could not be looked at: the listing would be missing it.
bool Listable(int dirFd, const dirent64* d, const HostRoot& root, const std::string& hostDir,
              bool* failed) {
  if (d->d_type == DT_REG || d->d_type == DT_DIR) return true;
  if (d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *failed = !NotThere(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    int e = root.Stat(JoinHost(hostDir, d->d_name), st);
    if (e == LeavesRoot) return true;
    if (e != 0) {
      errno = e;
      *failed = !NotThere(e);
      return false;
    }
  }
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

class HostFileSystem final : public Tree {
 public:
  int Stat(const HostRoot& root, const std::string& path, struct stat& st) override {
    ++counts.stats;
    return root.Stat(path, st);
  }

  int ReadDir(const HostRoot& root, const std::string& hostDir, bool (*skip)(std::string_view name),
              DirNames& out) override {
    ++counts.dirReads;
    out = DirNames{};
    int fd = root.Open(hostDir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    DirReader dir(fd);
    bool failed = false;
    for (;;) {
      errno = 0;
      const dirent64* d = dir.Next();
      if (d == nullptr) {
        failed = dir.Error() != 0;
        errno = dir.Error();
        break;
      }
      std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      if (skip != nullptr && skip(name)) {
        ++out.skipped;
        continue;
      }
      if (!Listable(dir.Fd(), d, root, hostDir, &failed)) {
        if (failed) break;
        if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) out.linksSkipped = true;
        continue;
      }
      out.names.append(name);
      out.names += '\0';
      out.types += static_cast<char>(d->d_type);
      ++out.count;
    }
    const int readError = errno;
    if (failed) {
      out = DirNames{};
      return readError == 0 || NotThere(readError) ? EIO : readError;
    }
    return 0;
  }
};

}  // namespace

Tree& HostTree() {
  static HostFileSystem host;
  return host;
}

}  // namespace kova::hostfs
