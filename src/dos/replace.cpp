// Replacing a file by another written beside it: one rename on the host, so that the
// destination's name always holds either the old file or the whole new one.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos_internal.h"

namespace kova::dos {

int Dos::DosReplaceFile(std::string_view from, std::string_view to) {
  Resolved src = Resolve(from);
  if (src.error != DosOk) return src.error == DosFileNotFound ? DosFileNotFound : DosPathNotFound;
  if (src.isRoot || !S_ISREG(src.st.st_mode)) return DosAccessDenied;
  Resolved dst = Resolve(to);
  if (dst.error == DosInvalidDrive) return DosInvalidDrive;
  if (dst.drive != src.drive) return DosNotSameDevice;
  if (dst.error != DosOk && dst.error != DosFileNotFound) return DosPathNotFound;
  if (dst.isRoot || dst.trailing) return DosAccessDenied;
  std::string hostName;
  if (dst.error == DosOk) {
    // Never over a directory, nor over a file the read-only bit guards.
    if (!S_ISREG(dst.st.st_mode) || (dst.st.st_mode & S_IWUSR) == 0) return DosAccessDenied;
    if (dst.st.st_dev == src.st.st_dev && dst.st.st_ino == src.st.st_ino) return DosAccessDenied;
    hostName = dst.hostName;
  } else {
    hostName = NewHostName(dst.lastComp, longNames_);
    if (hostName.empty()) return DosPathNotFound;
  }
  std::string fromLeaf, toLeaf;
  const int fromDir = impl_->ParentFd(*src.root, src.HostPath(), fromLeaf);
  if (fromDir < 0) return HostErrorToDos(errno);
  const int toDir = impl_->ParentFd(*src.root, JoinHost(dst.parentHost, hostName), toLeaf);
  if (toDir < 0) return HostErrorToDos(errno);
  // The new file takes the place of the old one with its permissions.
  if (dst.error == DosOk && fchmodat(fromDir, fromLeaf.c_str(), dst.st.st_mode & 07777, 0) != 0) {
    return HostErrorToDos(errno);
  }
  if (renameat(fromDir, fromLeaf.c_str(), toDir, toLeaf.c_str()) != 0) {
    return errno == ENOENT ? DosFileNotFound : HostErrorToDos(errno);
  }
  impl_->listings.NoteRemoved(src.parentHost, src.hostName);
  if (dst.error != DosOk) impl_->listings.NoteAdded(dst.parentHost, hostName);
  return DosOk;
}

}  // namespace kova::dos
