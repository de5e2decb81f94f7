// Drives and directories: the drive map, each drive's current directory, making and
// removing directories, and the size and free space of the disk behind a drive.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/charset.h"
#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether this user may search a host directory (look up names in it), as the kernel
// decides it (root may search any): 0 or an errno, EACCES when it may not.
int Searchable(const HostRoot& root, const std::string& hostPath) {
  const int fd = root.Open(hostPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Looking up "." inside needs the very permission asked about; AT_EACCESS asks for the
  // user the shell acts as.
  const int e = faccessat(fd, ".", X_OK, AT_EACCESS) == 0 ? 0 : errno;
  close(fd);
  return e;
}

// A host directory written plainly: no doubled or trailing slashes.
std::string TidyHostDir(std::string dir) {
  std::string out;
  for (char c : dir) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

int64_t Clamp64(unsigned long long blocks, unsigned long long size) {
  constexpr auto Most = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  if (size != 0 && blocks > Most / size) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * size);
}

// The part of a path after "X:" when it names a drive, for the drive checks.
bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':';
}

}  // namespace

Dos::Dos(std::vector<Drive> drives, const std::string& hostWorkingDir)
    : impl_(std::make_unique<Impl>()) {
  for (Drive& d : drives) {
    d.letter = UpperAscii(d.letter);
    if (d.letter < 'A' || d.letter > 'Z' || d.hostDir.empty() || d.hostDir[0] != '/') continue;
    d.hostDir = TidyHostDir(d.hostDir);
    // A drive whose directory is missing now is kept, absent until the directory comes.
    if (DriveSlot(d.letter) >= 0) continue;
    drives_.push_back(d);
    impl_->roots.emplace_back(d.hostDir, d.wideLinks);
    impl_->realDirs.push_back(impl_->roots.back().Real());  // resolved once, by the root
    impl_->driveSeen.push_back(0);
    impl_->curDirs.emplace_back();
  }
  if (drives_.empty()) return;
  currentDrive_ = drives_.front().letter;
  for (const Drive& d : drives_) {
    if (IsDirectory(d.hostDir)) {
      currentDrive_ = d.letter;
      break;
    }
  }
  // The working directory's drive and directory; an ancestor when its DOS form would be
  // too long.
  std::string dir = hostWorkingDir;
  while (!dir.empty()) {
    if (std::optional<std::string> text = DosPathOfHost(dir)) {
      ParsedPath p;
      if (Parse(*text, false, p)) {
        currentDrive_ = p.drive;
        impl_->curDirs[static_cast<size_t>(DriveSlot(p.drive))] = p.comps;
      }
      break;
    }
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || dir == "/") break;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

Dos::~Dos() {
  for (OpenFile& f : impl_->files) {
    if (f.fd >= 0) close(f.fd);
  }
}

std::string Dos::DosGetCurDir(uint8_t drive) {
  char letter = DriveLetter(drive);
  int slot = letter == 0 ? -1 : DriveSlot(letter);
  if (slot < 0 || FindDrive(letter) == nullptr) {
    // A drive whose directory went away starts again at its root when it comes back.
    if (slot >= 0) impl_->curDirs[static_cast<size_t>(slot)].clear();
    lastError_ = DosInvalidDrive;
    if (letter == 0) letter = '?';
    return std::string{letter, ':', '\\'};
  }
  lastError_ = DosOk;
  ParsedPath p;
  p.drive = letter;
  p.comps = impl_->curDirs[static_cast<size_t>(slot)];
  return DosText(p);
}

bool Dos::DosSetCurDir(std::string_view path) {
  Changed();
  if (HasDrive(path)) {
    char d = UpperCp1252(path[0]);
    if (d < 'A' || d > 'Z' || FindDrive(d) == nullptr) {
      if (int slot = DriveSlot(d); slot >= 0) impl_->curDirs[static_cast<size_t>(slot)].clear();
      lastError_ = DosInvalidDrive;
      return false;
    }
    currentDrive_ = d;
    if (path.size() == 2) {
      lastError_ = DosOk;
      return true;
    }
  }
  Resolved r = Resolve(path, true);
  if (r.error != DosOk || !S_ISDIR(r.st.st_mode)) {
    lastError_ = r.error == DosInvalidDrive ? DosInvalidDrive : DosPathNotFound;
    return false;
  }
  // A directory this user may not search would leave every later command there denied:
  // it is refused as a current directory, as a missing one is.
  if (int e = r.root == nullptr ? 0 : Searchable(*r.root, r.HostPath()); e != 0) {
    lastError_ = e == EACCES ? DosAccessDenied : DosPathNotFound;
    return false;
  }
  ParsedPath p;
  Parse(path, false, p);
  impl_->curDirs[static_cast<size_t>(DriveSlot(p.drive))] = r.dosComps;
  lastError_ = DosOk;
  return true;
}

bool Dos::DosMakeDir(std::string_view path) {
  Changed();
  Resolved r = Resolve(path);
  if (r.error == DosOk || r.isRoot) {
    lastError_ = DosAccessDenied;  // the name is taken
    return false;
  }
  if (r.error != DosFileNotFound || r.trailing) {
    lastError_ = r.error == DosInvalidDrive ? DosInvalidDrive : DosPathNotFound;
    return false;
  }
  std::string host = NewHostName(r.lastComp, longNames_);
  if (host.empty()) {
    lastError_ = DosPathNotFound;
    return false;
  }
  std::string leaf;
  const int dir = r.root->OpenParent(JoinHost(r.parentHost, host), leaf);
  const bool made = dir >= 0 && mkdirat(dir, leaf.c_str(), 0777) == 0;
  const int e = errno;
  if (dir >= 0) close(dir);
  if (!made) {
    lastError_ = e == ENOENT ? DosPathNotFound : HostErrorToDos(e);
    return false;
  }
  impl_->listings.NoteAdded(r.parentHost, host);
  impl_->ForgetDirs();
  lastError_ = DosOk;
  return true;
}

bool Dos::DosRemoveDir(std::string_view path) {
  Changed();
  Resolved r = Resolve(path, true);
  if (r.error != DosOk) {
    lastError_ = r.error == DosInvalidDrive ? DosInvalidDrive : DosPathNotFound;
    return false;
  }
  if (r.isRoot || !S_ISDIR(r.st.st_mode)) {
    lastError_ = r.isRoot ? DosAccessDenied : DosPathNotFound;
    return false;
  }
  // DOS keeps the current directory of a drive from being removed.
  int slot = DriveSlot(r.drive->letter);
  if (impl_->curDirs[static_cast<size_t>(slot)] == r.dosComps) {
    lastError_ = DosAccessDenied;
    return false;
  }
  std::string leaf;
  const int dir = r.root->OpenParent(r.HostPath(), leaf);
  bool removed = dir >= 0 && unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0;
  if (!removed && dir >= 0 && errno == ENOTEMPTY) {
    // What a killed copy left there is none of its entries: once swept, it may be empty.
    const int inner = openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner >= 0) {
      SweepWriteTemps(inner);
      close(inner);
      removed = unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0;
    } else {
      errno = ENOTEMPTY;
    }
  }
  const int e = errno;
  if (dir >= 0) close(dir);
  if (!removed) {
    lastError_ = HostErrorToDos(e);
    return false;
  }
  impl_->listings.NoteRemoved(r.parentHost, r.hostName);
  impl_->ForgetDirs();
  lastError_ = DosOk;
  return true;
}

int64_t Dos::DosDiskFree(uint8_t drive) {
  char letter = DriveLetter(drive);
  const Drive* d = letter == 0 ? nullptr : FindDrive(letter);
  struct statvfs vfs {};
  if (d == nullptr || statvfs(d->hostDir.c_str(), &vfs) != 0) return -1;
  return Clamp64(vfs.f_bavail, vfs.f_frsize);
}

int64_t Dos::DosDiskSize(uint8_t drive) {
  char letter = DriveLetter(drive);
  const Drive* d = letter == 0 ? nullptr : FindDrive(letter);
  struct statvfs vfs {};
  if (d == nullptr || statvfs(d->hostDir.c_str(), &vfs) != 0) return -1;
  return Clamp64(vfs.f_blocks, vfs.f_frsize);
}

}  // namespace kova::dos
