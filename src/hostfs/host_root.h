// A drive's host directory as a root that paths under it cannot leave: symbolic links met
// on the way are followed only while they stay inside it, and the check is made by the
// very call that opens the path (openat2 where the kernel has it, otherwise a walk of one
// part at a time that never follows a link it has not checked).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace kova::hostfs {

// The errno a path gets when it would leave its root through a link.
constexpr int LeavesRoot = EXDEV;

class HostRoot {
 public:
  // dir: the drive's host directory as the map gives it (it may itself be reached through
  // a link: its real directory is the root). wide: links may lead anywhere.
  HostRoot(const std::string& dir, bool wide);
  ~HostRoot();
  HostRoot(HostRoot&& other) noexcept;
  HostRoot(const HostRoot&) = delete;
  HostRoot& operator=(const HostRoot&) = delete;
  HostRoot& operator=(HostRoot&&) = delete;

  const std::string& Dir() const { return dir_; }
  const std::string& Real() const { return real_; }
  // Keeps the root on the directory the drive's name leads to now (now: its stat just
  // taken): a directory made or put back after the drive was mapped takes its place.
  // True when the root changed.
  bool Follow(const struct stat& now);
  // False where no link can lead outside (the host root, or wide links allowed).
  bool Confines() const { return confined_; }

  // open(2) of a host path that begins with Dir(): flags and mode as there (O_NOFOLLOW and
  // O_CREAT|O_EXCL keep their meaning for the last part). -1 with errno set on failure,
  // LeavesRoot when a link on the way leads outside.
  int Open(std::string_view hostPath, int flags, mode_t mode = 0) const;
  // stat(2) and lstat(2) of such a path, checked the same way: 0 or an errno.
  int Stat(std::string_view hostPath, struct stat& st) const;
  int Lstat(std::string_view hostPath, struct stat& st) const;
  // The directory holding the last part, opened for the *at calls (O_PATH), and that
  // part's name; -1 with errno set on failure.
  int OpenParent(std::string_view hostPath, std::string& leaf) const;

  // Test seam: false makes every check take the walk, as on a kernel without openat2.
  static void UseKernelCheck(bool on);

 private:
  void OpenRoot();
  // Stat or Lstat in one call where that is exact: 0 or an errno, -1 where the checked
  // way must be taken.
  int Quick(std::string_view hostPath, struct stat& st, bool follow) const;
  int Walk(std::string_view rel, int flags, mode_t mode) const;

  std::string dir_;   // as the drive map gives it, tidied
  std::string real_;  // with every link resolved
  int fd_ = -1;       // the real directory, O_PATH
  dev_t dev_ = 0;     // its identity
  ino_t ino_ = 0;
  bool confined_ = true;
  bool wide_ = false;  // the drive map allows links anywhere
};

// A path for the calls that have no *at form (extended attributes, chmod): the open file
// behind fd, reached through /proc so that nothing is looked up by name again.
std::string FdPath(int fd);

}  // namespace kova::hostfs
