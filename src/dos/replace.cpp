// Files written beside the name they are to have: the new content goes into an unnamed file
// (O_TMPFILE) or one under a temporary name in the destination's directory, and takes the
// destination's name only when complete, so that a kill at any moment leaves the old file
// or the whole new one. Temporaries a killed writer left are swept by the next write there
// (the host steps are hostfs/write_temps.h).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "base/charset.h"
#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

std::atomic<bool> unnamedFiles{true};

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

}  // namespace

void Dos::UseUnnamedFiles(bool on) {
  unnamedFiles.store(on, std::memory_order_relaxed);
}

int Dos::CreateBeside(std::string_view path, const OpenFile* apart, bool* sameFile, KeptName kept,
                      int& handle, const PathEntry* resolved) {
  handle = -1;
  if (sameFile != nullptr) *sameFile = false;
  const bool hasApart = apart != nullptr;
  const dev_t apartDev = hasApart ? apart->dev : 0;
  const ino_t apartIno = hasApart ? apart->ino : 0;
  auto isApart = [&](const struct stat& st) {
    return hasApart && st.st_dev == apartDev && st.st_ino == apartIno;
  };
  auto itself = [&] {
    if (sameFile != nullptr) *sameFile = true;
    return DosAccessDenied;
  };
  const Resolved* given = Standing(resolved, path);
  Resolved r = given != nullptr ? *given : Resolve(path);
  Changed();
  if (hasApart) {
    // The kept name is taken as free first, and looked at through the directory's handle:
    // only when it is there is the whole lookup made again, following a link on it.
    const std::string keptHost = PointAtKeptName(r, apart->hostName, kept, false);
    struct stat there {};
    const int dir =
        keptHost.empty() || r.error == DosOk ? -1 : impl_->hostDirs.DirFd(*r.root, r.parentHost);
    if (dir >= 0 && fstatat(dir, keptHost.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      r = Resolve(path);
      PointAtKeptName(r, apart->hostName, kept, true);
    }
  }
  if (r.error != DosOk && r.error != DosFileNotFound) {
    return r.error == DosInvalidDrive || r.error == DosAccessDenied ? r.error : DosPathNotFound;
  }
  if (r.isRoot || r.trailing) return DosAccessDenied;
  const bool replaces = r.error == DosOk;
  std::string dirHost = r.parentHost, leaf;
  if (replaces) {
    if (isApart(r.st)) return itself();
    if (!S_ISREG(r.st.st_mode) || IsReadOnly(r.st)) return DosAccessDenied;
    leaf = r.hostName;
    // A link inside the drive is written through, as before: the file it leads to is the
    // one replaced, in its own directory.
    struct stat own {};
    const std::string linkPath = JoinHost(r.parentHost, r.hostName);
    if (r.root->Lstat(linkPath, own) != 0) return DosAccessDenied;
    if (S_ISLNK(own.st_mode)) {
      const int target = r.root->Open(linkPath, O_PATH);
      if (target < 0) return HostErrorToDos(errno);
      char real[4096];
      const ssize_t n = readlink(FdPath(target).c_str(), real, sizeof real - 1);
      close(target);
      if (n <= 1 || real[0] != '/') return DosAccessDenied;
      const std::string realPath(real, static_cast<size_t>(n));
      const size_t slash = realPath.rfind('/');
      dirHost = slash == 0 ? std::string("/") : realPath.substr(0, slash);
      leaf = realPath.substr(slash + 1);
    }
  } else if (!r.hostName.empty()) {
    leaf = r.hostName;  // the kept host name, free
  } else {
    leaf = NewHostName(r.lastComp, longNames_);  // a long name only where those are on
    if (leaf.empty()) return DosPathNotFound;
  }
  // A handle on the directory of the file's own: it keeps it past the command (a copy of
  // the command's, when the command has one).
  const int dirFd = impl_->hostDirs.OwnDirFd(*r.root, dirHost);
  if (dirFd < 0) return errno == ENOENT ? DosPathNotFound : HostErrorToDos(errno);
  auto fail = [dirFd](int code) {
    close(dirFd);
    return code;
  };
  struct stat old {};
  if (replaces) {
    // What the name holds now is what was looked at: the checks stand for it.
    if (fstatat(dirFd, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode) ||
        old.st_dev != r.st.st_dev || old.st_ino != r.st.st_ino || IsReadOnly(old)) {
      return fail(DosAccessDenied);
    }
    if (isApart(old)) return fail(itself());
  }
  if (impl_->hostDirs.FirstSweep(dirHost)) {
    // A directory whose settled listing held no temporaries, and which is unchanged since,
    // holds none now.
    // (The directory's stat taken while resolving the path serves, when it is this one.)
    struct stat now {};
    const bool known = r.haveParentSt && dirHost == r.parentHost;
    if (known) now = r.parentSt;
    if ((!known && fstat(dirFd, &now) != 0) || !impl_->listings.HeldNoWriteTemps(dirHost, now)) {
      SweepWriteTemps(dirFd);
    }
  }
  // Never wider than the file it replaces, from the first moment.
  const mode_t mode = replaces ? (old.st_mode & 0777) : 0666;
  int fd = -1;
  std::string tempName;
  if (unnamedFiles.load(std::memory_order_relaxed)) {
    fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  }
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tempName = hostfs::NextTempName();
    fd =
        openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(errno == ENOENT ? DosPathNotFound : HostErrorToDos(errno));
  // A name marks the file in use for the sweep of another copy of the shell (an unnamed
  // one is marked when it is named, if it ever is).
  if (!tempName.empty()) flock(fd, LOCK_EX | LOCK_NB);
  if (replaces) {
    // Root replacing another user's file keeps its owner; anyone else keeps their own.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      [[maybe_unused]] const int ignored = fchown(fd, old.st_uid, old.st_gid);
    }
    hostfs::CarryStoredAttr(dirFd, leaf, fd);
  }
  handle = AddHandle(fd, true, {}, leaf, nullptr);
  OpenFile& f = *FileOf(handle);
  f.dirFd = dirFd;
  f.tempName = std::move(tempName);
  f.parentHost = dirHost;
  f.replaces = replaces;
  f.mode = mode;
  f.hasApart = hasApart;
  f.apartDev = apartDev;
  f.apartIno = apartIno;
  return DosOk;
}

int Dos::PlaceFile(OpenFile& f) {
  if (f.replaces && fchmod(f.fd, f.mode) != 0) return ErrnoToDos(errno);
  const std::string& leaf = f.hostName;
  // The name is looked at again: another program may have changed it while the file was
  // written, and it is then judged as it is now.
  bool placed = false, added = false;
  // An unnamed file for a name that was free is linked in straight away: the link never
  // replaces a name, so only a name taken meanwhile needs the look below.
  if (f.tempName.empty() && !f.replaces) {
    if (hostfs::LinkUnnamed(f.fd, FdPath(f.fd), f.dirFd, leaf) == 0) {
      placed = added = true;
    } else if (errno != EEXIST) {
      return HostErrorToDos(errno);
    }
  }
  for (int attempt = 0; attempt < 4 && !placed; ++attempt) {
    struct stat now {};
    const bool there = fstatat(f.dirFd, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT) return HostErrorToDos(errno);
    if (there && (!S_ISREG(now.st_mode) || IsReadOnly(now) ||
                  (f.hasApart && now.st_dev == f.apartDev && now.st_ino == f.apartIno))) {
      return DosAccessDenied;
    }
    int e = 0;
    if (f.tempName.empty()) {
      const std::string self = FdPath(f.fd);
      if (!there) {
        // A new name: the unnamed file is linked in, which never replaces a name.
        if (hostfs::LinkUnnamed(f.fd, self, f.dirFd, leaf) == 0) {
          placed = added = true;
          break;
        }
        if (errno == EEXIST) continue;
        return HostErrorToDos(errno);
      }
      // A name is needed to rename over the old file: it lives only until the rename.
      flock(f.fd, LOCK_EX | LOCK_NB);
      for (int n = 0; n < 100; ++n) {
        f.tempName = hostfs::NextTempName();
        if (hostfs::LinkUnnamed(f.fd, self, f.dirFd, f.tempName) == 0) break;
        e = errno;
        f.tempName.clear();
        if (e != EEXIST) return HostErrorToDos(e);
      }
      if (f.tempName.empty()) return DosAccessDenied;
    }
    if (there) {
      e = renameat(f.dirFd, f.tempName.c_str(), f.dirFd, leaf.c_str()) == 0 ? 0 : errno;
    } else {
      e = RenameNoReplace(f.dirFd, f.tempName, f.dirFd, leaf, false);
      if (e == EEXIST) continue;
    }
    if (e != 0) return HostErrorToDos(e);
    f.tempName.clear();
    placed = true;
    added = !there;
  }
  if (!placed) return DosAccessDenied;
  if (verify_) {
    // The directory's handle may be a path-only one: the name's change is synced through
    // a handle that can be.
    if (const int sync = openat(f.dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); sync >= 0) {
      fsync(sync);
      close(sync);
    }
  }
  // A replaced file keeps its name: the listing's names stay as they are.
  if (added) impl_->listings.NoteAdded(f.parentHost, leaf);
  return DosOk;
}

}  // namespace kova::dos
