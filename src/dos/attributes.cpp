// File attributes on the host: ReadOnly is the owner's write permission (a directory's is
// only stored), Hidden a leading dot or the stored bit, and the stored bits live in the
// extended attribute user.DOSATTRIB as a hex text such as "0x22" (read and written by
// hostfs/entry.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "dos/dos_internal.h"

namespace kova::dos {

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

DosResult<bool> Dos::DosIsDirectory(std::string_view path, PathEntry* entry) {
  Resolved r = Resolve(path);
  if (entry != nullptr) {
    entry->path_ = std::string(path);
    entry->resolved_ = std::make_shared<const Resolved>(r);
    entry->owner_ = this;
    entry->generation_ = changes_;
    entry->madeNs_ = hostfs::LookTimeNs();
  }
  lastError_ = r.error;
  if (r.error != DosOk) return {r.error, false};
  return {DosOk, r.isRoot || S_ISDIR(r.st.st_mode)};
}

const Resolved* Dos::Standing(const PathEntry* entry, std::string_view path) const {
  if (entry == nullptr || !entry->resolved_ || entry->owner_ != this ||
      entry->generation_ != changes_ || entry->path_ != path ||
      !hostfs::LookStillNew(entry->madeNs_)) {
    return nullptr;
  }
  return entry->resolved_.get();
}

bool Dos::DosSetAttr(std::string_view path, uint8_t attr) {
  Changed();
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
  const std::string host = hostfs::PathOf(*r.root, r.HostPath(), fd);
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
  std::optional<uint8_t> stored = hostfs::StoredAt(host);
  uint8_t plain = dir ? 0 : AttrArchive;  // what an entry with nothing stored shows
  bool storeNeeded =
      stored ? (*stored & keep) != wanted || (dotName && (*stored & AttrHidden)) : wanted != plain;
  // The stored bits first: when the file system cannot keep them, nothing changes.
  if (storeNeeded) {
    char text[8];
    int length = std::snprintf(text, sizeof text, "0x%x", wanted);
    if (!hostfs::WriteStoredAt(host, std::string_view(text, static_cast<size_t>(length)))) {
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
