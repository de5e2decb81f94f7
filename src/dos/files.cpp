// Files by handle (open, create, block reads and writes, file times, close) and by name
// (delete, rename). ReadOnly is enforced here: running as root, the host would not refuse.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/charset.h"
#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

bool IsReadOnly(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

int PathError(const Resolved& r) {
  if (r.error == DosInvalidDrive || r.error == DosAccessDenied) return r.error;
  return DosPathNotFound;
}

}  // namespace

// Both directories are opened inside the drive first, and the names are taken from them.
// (The directories are the caller's own handles: they are not closed here.)
OpenFile* Dos::FileOf(int handle) {
  if (handle < FirstHandle) return nullptr;
  size_t slot = static_cast<size_t>(handle - FirstHandle);
  if (slot >= impl_->files.size() || impl_->files[slot].fd < 0) return nullptr;
  return &impl_->files[slot];
}

int Dos::OpenFor(std::string_view path, bool create, int& handle, const OpenFile* apart,
                 bool* sameFile, KeptName kept) {
  handle = -1;
  if (sameFile != nullptr) *sameFile = false;
  auto isApart = [apart](const struct stat& st) {
    return apart != nullptr && st.st_dev == apart->dev && st.st_ino == apart->ino;
  };
  Resolved r = Resolve(path);
  // A kept name is tried as a new file first (the usual case, one step); only when it is
  // taken is the file of that name looked at, to be emptied as any existing one.
  const std::string keptHost =
      apart != nullptr ? PointAtKeptName(r, apart->hostName, kept, false) : std::string();
  if (!keptHost.empty() && create) {
    int fd = r.root->Open(JoinHost(r.parentHost, keptHost), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      handle = AddHandle(fd, true, {}, keptHost, &r.parentHost);
      return DosOk;
    }
    if (errno != EEXIST) return errno == ENOENT ? DosPathNotFound : HostErrorToDos(errno);
    PointAtKeptName(r, apart->hostName, kept, true);
  }
  if (r.error == DosOk && isApart(r.st)) {
    *sameFile = true;
    return DosAccessDenied;
  }
  if (r.error == DosFileNotFound && !create) return DosFileNotFound;
  if (r.error != DosOk && r.error != DosFileNotFound) return PathError(r);
  if (r.isRoot || r.trailing) return DosAccessDenied;
  int fd = -1;
  bool added = false;
  std::string hostName;
  struct stat opened {};
  if (r.error == DosOk) {
    if (S_ISDIR(r.st.st_mode)) return DosAccessDenied;
    if (create && IsReadOnly(r.st)) return DosAccessDenied;
    fd = r.root->Open(r.HostPath(), create ? O_WRONLY : ReadFlags);
    if (fd < 0) return errno == ENOENT ? DosFileNotFound : HostErrorToDos(errno);
    // The name may have been swapped for something else since it was looked up: the
    // checks are made again on what was opened, before it is emptied.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || (create && IsReadOnly(opened)) ||
        isApart(opened)) {
      close(fd);
      if (isApart(opened)) *sameFile = true;
      return DosAccessDenied;
    }
    if (!create && !ReadBlocking(fd)) {
      const int e = ErrnoToDos(errno);
      close(fd);
      return e;
    }
    // A big file read from start to end (COPY): the host may read ahead further.
    if (!create && opened.st_size >= (off_t{1} << 20)) {
      posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if (create && ftruncate(fd, 0) != 0) {
      int e = ErrnoToDos(errno);
      close(fd);
      return e;
    }
  } else {
    hostName = keptHost.empty() ? NewHostName(r.lastComp, longNames_) : keptHost;
    if (hostName.empty()) return DosPathNotFound;
    fd = r.root->Open(JoinHost(r.parentHost, hostName), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == ENOENT ? DosPathNotFound : HostErrorToDos(errno);
    added = true;
  }
  handle =
      AddHandle(fd, create, opened, added ? hostName : r.hostName, added ? &r.parentHost : nullptr);
  return DosOk;
}

int Dos::AddHandle(int fd, bool writable, const struct stat& opened, const std::string& hostName,
                   const std::string* addedIn) {
  if (addedIn != nullptr) impl_->listings.NoteAdded(*addedIn, hostName);
  OpenFile file;
  file.fd = fd;
  file.writable = writable;
  file.dev = opened.st_dev;
  file.ino = opened.st_ino;
  file.mtime = opened.st_mtim.tv_sec;
  file.hostName = hostName;
  auto freeSlot = std::find_if(impl_->files.begin(), impl_->files.end(),
                               [](const OpenFile& f) { return f.fd < 0; });
  size_t slot = static_cast<size_t>(freeSlot - impl_->files.begin());
  if (freeSlot == impl_->files.end()) {
    impl_->files.push_back(file);
  } else {
    *freeSlot = file;
  }
  return FirstHandle + static_cast<int>(slot);
}

std::string Dos::HostPathOfHandle(int handle) {
  OpenFile* f = FileOf(handle);
  return f == nullptr ? std::string() : FdPath(f->fd);
}

int Dos::DosOpenFile(std::string_view path, int& handle) {
  return OpenFor(path, false, handle);
}

int Dos::DosCreateFile(std::string_view path, int& handle) {
  return CreateBeside(path, nullptr, nullptr, {}, handle);
}

int Dos::DosCreateFileApart(std::string_view path, int other, int& handle, bool& sameFile,
                            KeptName kept, const PathEntry* resolved) {
  sameFile = false;
  const OpenFile* apart = FileOf(other);
  if (apart == nullptr) {
    handle = -1;
    return DosInvalidHandle;
  }
  return CreateBeside(path, apart, &sameFile, kept, handle, resolved);
}

std::string Dos::DosTargetKey(std::string_view path, std::string_view from, KeptName kept) {
  Resolved r = Resolve(path);
  std::string host;
  if (kept.Any()) {
    Resolved source = Resolve(from);
    if (source.error == DosOk) host = PointAtKeptName(r, source.hostName, kept);
  }
  if (r.error != DosOk && r.error != DosFileNotFound) return {};
  if (r.isRoot || r.trailing) return {};
  if (host.empty()) host = r.error == DosOk ? r.hostName : NewHostName(r.lastComp, longNames_);
  // The directory by its identity: two paths to one directory give one key.
  struct stat dir {};
  if (r.root == nullptr || r.root->Stat(r.parentHost, dir) != 0) return {};
  return std::to_string(dir.st_dev) + ":" + std::to_string(dir.st_ino) + "/" + host;
}

std::string Dos::DosFreeName(std::string_view path) {
  Resolved r = Resolve(path);
  if (r.isRoot || r.trailing || r.root == nullptr) return {};
  const std::string dir = DosSplitPath(path).dir;
  const std::string upper = UpperText(r.lastComp);
  struct stat st {};
  auto unused = [&](const std::string& dos) {  // no host name of that 8.3 form is there
    return r.root->Lstat(JoinHost(r.parentHost, Cp1252ToUtf8(LowerText(dos))), st) == ENOENT;
  };
  if (r.error == DosFileNotFound && IsValid83(upper) && unused(upper)) return dir + upper;
  if (r.error != DosOk && r.error != DosFileNotFound) return {};
  Listing* l = impl_->listings.Get(r.parentHost, *r.root);
  if (l == nullptr) return {};
  const std::string base = Cp1252ToUtf8(LowerText(upper));
  for (unsigned hint = 1;;) {
    const std::string alias = FreeAlias(base, *l->entries, l->byDos, hint);
    if (alias.empty() || dir.size() + alias.size() > MaxPath) return {};
    if (unused(alias)) return dir + alias;
  }
}

int Dos::DosCloseFile(int handle) {
  Changed();
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return DosInvalidHandle;
  int result = DosOk;
  if (f->writable && f->time && f->wroteSinceTime) {
    if (std::optional<time_t> seconds = UnpackToHostTime(*f->time)) {
      timespec times[2] = {{*seconds, 0}, {*seconds, 0}};
      if (futimens(f->fd, times) != 0) result = ErrnoToDos(errno);
    }
  }
  if (f->writable && verify_ && fsync(f->fd) != 0 && result == DosOk) result = ErrnoToDos(errno);
  // Complete and on the disk as far as asked: only now does it take its name.
  if (f->dirFd >= 0 && result == DosOk) result = PlaceFile(*f);
  if (close(f->fd) != 0 && result == DosOk && errno != EINTR) result = ErrnoToDos(errno);
  if (f->dirFd >= 0) {
    if (!f->tempName.empty()) unlinkat(f->dirFd, f->tempName.c_str(), 0);
    close(f->dirFd);
  }
  *f = OpenFile{};
  return result;
}

int Dos::DosDiscardFile(int handle) {
  Changed();
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return DosInvalidHandle;
  if (f->dirFd >= 0) {
    if (!f->tempName.empty()) unlinkat(f->dirFd, f->tempName.c_str(), 0);
    close(f->dirFd);
  }
  close(f->fd);
  *f = OpenFile{};
  return DosOk;
}

int64_t Dos::DosReadBlock(int handle, void* buffer, size_t count) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) {
    lastError_ = DosInvalidHandle;
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(f->fd, out + done, count - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      lastError_ = f->writable && errno == EBADF ? DosAccessDenied : ErrnoToDos(errno);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t Dos::DosWriteBlock(int handle, const void* buffer, size_t count) {
  Changed();
  OpenFile* f = FileOf(handle);
  if (f == nullptr || !f->writable) {
    lastError_ = f == nullptr ? DosInvalidHandle : DosAccessDenied;
    return -1;
  }
  f->wroteSinceTime = true;  // any attempt may have moved the file's time
  const auto* in = static_cast<const char*>(buffer);
  size_t room = count;
  bool full = false;
  if (diskFullAfter_ >= 0 && static_cast<uint64_t>(diskFullAfter_) < count) {
    room = static_cast<size_t>(diskFullAfter_);
    full = true;
  }
  size_t done = 0;
  while (done < room) {
    ssize_t n = write(f->fd, in + done, room - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = ErrnoToDos(errno);
      if (done > 0 && e == DosDiskFull) break;
      lastError_ = e;
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    done += static_cast<size_t>(n);
  }
  if (diskFullAfter_ >= 0) diskFullAfter_ -= static_cast<int64_t>(done);
  if (done < count) {
    lastError_ = DosDiskFull;
    if (done == 0 && full) return -1;
  }
  return static_cast<int64_t>(done);
}

DosResult<MovedBytes> Dos::DosMoveBytes(int from, int to, size_t count) {
  Changed();
  OpenFile* src = FileOf(from);
  OpenFile* dst = FileOf(to);
  auto failed = [this](int error, bool reading) {
    lastError_ = error;
    return DosResult<MovedBytes>{error, {-1, reading}};
  };
  if (src == nullptr || dst == nullptr || !dst->writable) {
    return failed((src == nullptr || dst == nullptr) ? DosInvalidHandle : DosAccessDenied,
                  src == nullptr);
  }
  // Inside the host first. The fault seam counts bytes written through DosWriteBlock, and
  // a failure other than a full disk is retried below, where it is told apart.
  if (diskFullAfter_ < 0) {
    dst->wroteSinceTime = true;
    for (;;) {
      ssize_t n = copy_file_range(src->fd, nullptr, dst->fd, nullptr, count, 0);
      if (n >= 0) return {DosOk, {n, false}};
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return failed(DosDiskFull, false);
      break;
    }
  }
  copyBuffer_.resize(std::min<size_t>(count, size_t{1} << 16));
  int64_t got = DosReadBlock(from, copyBuffer_.data(), copyBuffer_.size());
  if (got < 0) return failed(lastError_, true);
  if (got == 0) return {DosOk, {0, false}};
  int64_t put = DosWriteBlock(to, copyBuffer_.data(), static_cast<size_t>(got));
  if (put < got) return failed(put >= 0 ? DosDiskFull : lastError_, false);
  return {DosOk, {got, false}};
}

int64_t Dos::DosCopyBlock(int from, int to, size_t count) {
  const DosResult<MovedBytes> moved = DosMoveBytes(from, to, count);
  copyFailedReading_ = moved.value.failedReading;
  return moved.value.count;
}

PackedDateTime Dos::DosGetFileTime(int handle) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) {
    lastError_ = DosInvalidHandle;
    return 0;
  }
  lastError_ = DosOk;
  if (f->time) return *f->time;
  // A file opened for reading keeps the time it had when it was opened.
  if (!f->writable) return PackHostTime(f->mtime);
  struct stat st {};
  if (fstat(f->fd, &st) != 0) {
    lastError_ = ErrnoToDos(errno);
    return 0;
  }
  return PackHostTime(st.st_mtim.tv_sec);
}

bool Dos::DosSetFileTime(int handle, PackedDateTime time) {
  Changed();
  OpenFile* f = FileOf(handle);
  if (f == nullptr) {
    lastError_ = DosInvalidHandle;
    return false;
  }
  std::optional<time_t> seconds = UnpackToHostTime(time);
  if (!seconds) {
    lastError_ = DosGeneralFailure;
    return false;
  }
  // Set now for readers, and again at the close when later writes have moved it.
  timespec times[2] = {{*seconds, 0}, {*seconds, 0}};
  if (futimens(f->fd, times) != 0) {
    lastError_ = f->writable ? ErrnoToDos(errno) : DosAccessDenied;
    return false;
  }
  if (f->writable) {
    f->time = time;
    f->wroteSinceTime = false;
  }
  lastError_ = DosOk;
  return true;
}

int Dos::DosDeleteFile(std::string_view path) {
  Changed();
  // A name past the limit is refused as every other operation refuses it, even when a
  // search has just handed it out (a long directory and a long name together).
  if (path.size() > MaxPath) return DosPathNotFound;
  // The file a search has just handed out, named as the search named it (DEL): the
  // search's own look at it serves, with no walk along the path again.
  ListingCache::PinnedFile pin{};
  if (impl_->listings.PinnedByPath(path, pin)) {
    if (S_ISDIR(pin.st->st_mode) || IsReadOnly(*pin.st)) return DosAccessDenied;
    const int dir = impl_->hostDirs.DirFd(*pin.root, *pin.hostDir);
    if (dir < 0 || unlinkat(dir, pin.host->c_str(), 0) != 0) return HostErrorToDos(errno);
    impl_->listings.NoteRemoved(*pin.hostDir, *pin.host);
    return DosOk;
  }
  Resolved r = Resolve(path);
  if (r.error == DosFileNotFound) return DosFileNotFound;
  if (r.error != DosOk) return PathError(r);
  if (r.isRoot || S_ISDIR(r.st.st_mode) || IsReadOnly(r.st)) return DosAccessDenied;
  std::string leaf;
  const int dir = impl_->hostDirs.ParentFd(*r.root, r.HostPath(), leaf);
  if (dir < 0 || unlinkat(dir, leaf.c_str(), 0) != 0) return HostErrorToDos(errno);
  impl_->listings.NoteRemoved(r.parentHost, r.hostName);
  return DosOk;
}

int Dos::DosRenameFile(std::string_view from, std::string_view to, KeptName kept) {
  Changed();
  Resolved src = Resolve(from, true);
  if (src.error == DosFileNotFound) return DosFileNotFound;
  if (src.error != DosOk) return PathError(src);
  if (src.isRoot) return DosAccessDenied;
  // A drive's current directory (or one holding it) keeps its name, as DOS keeps it.
  const std::vector<std::string>& cur =
      impl_->curDirs[static_cast<size_t>(DriveSlot(src.drive->letter))];
  if (cur.size() >= src.dosComps.size() &&
      std::equal(src.dosComps.begin(), src.dosComps.end(), cur.begin())) {
    return DosAccessDenied;
  }
  Resolved dst = Resolve(to);
  if (dst.error == DosInvalidDrive) return DosInvalidDrive;
  if (dst.drive != nullptr && dst.drive != src.drive) return DosNotSameDevice;
  // A kept host name must be free itself (the rename never replaces a name); what the DOS
  // name shows does not matter then.
  std::string hostName = PointAtKeptName(dst, src.hostName, kept, false);
  if (dst.error == DosOk || dst.isRoot) return DosAccessDenied;  // never over a name
  if (dst.error != DosFileNotFound) return DosPathNotFound;
  if (hostName.empty()) hostName = NewHostName(dst.lastComp, longNames_);
  if (hostName.empty()) return DosPathNotFound;
  const bool isDir = S_ISDIR(src.st.st_mode);
  // A directory is never moved into itself or below itself.
  std::string srcHost = src.HostPath();
  if (isDir && (dst.parentHost == srcHost || dst.parentHost.rfind(srcHost + "/", 0) == 0)) {
    return DosAccessDenied;
  }
  std::string fromLeaf, toLeaf;
  const int fromDir = impl_->hostDirs.ParentFd(*src.root, srcHost, fromLeaf);
  if (fromDir < 0) return HostErrorToDos(errno);
  const int toDir = impl_->hostDirs.ParentFd(*src.root, JoinHost(dst.parentHost, hostName), toLeaf);
  if (toDir < 0) return HostErrorToDos(errno);
  int e = RenameNoReplace(fromDir, fromLeaf, toDir, toLeaf, isDir);
  if (e != 0) return e == ENOENT ? DosFileNotFound : HostErrorToDos(e);
  if (isDir) impl_->ForgetDirs();  // paths through it lead elsewhere now
  impl_->listings.NoteRemoved(src.parentHost, src.hostName);
  impl_->listings.NoteAdded(dst.parentHost, hostName);
  return DosOk;
}

}  // namespace kova::dos
