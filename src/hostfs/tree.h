// How the caches above reach the host's directories: one small interface, so that the
// DOS layer's tests can stand a fake tree in for the host, and the host calls the caches
// make can be counted (and the caching changed) without touching what the names mean.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hostfs/host_root.h"

namespace kova::hostfs {

// The names of one directory as the host listed them.
struct DirNames {
  std::string names;  // each ended by a NUL, in the host's order
  // The host's d_type of each name, in the same order: a caller that needs only to tell
  // a file from a directory is spared a stat for DT_REG and DT_DIR.
  std::string types;
  size_t count = 0;
  // A link that led to nothing listable was passed over: the name could start to lead to
  // a file without the directory changing, so a name missing here is no proof.
  bool linksSkipped = false;
  size_t skipped = 0;  // names passed over as the caller's skip asked
};

// The host calls made by the caches, as counted by a Tree.
struct TreeCounts {
  uint64_t stats = 0;     // Stat calls
  uint64_t dirReads = 0;  // ReadDir calls
};

class Tree {
 public:
  virtual ~Tree() = default;
  // stat(2) of an entry under root (a directory, or a name in one), links followed inside
  // root: 0 or an errno (LeavesRoot for a link that leads outside).
  virtual int Stat(const HostRoot& root, const std::string& path, struct stat& st) = 0;
  // The names of a directory that may be listed: regular files and directories, links
  // that lead to one inside root, and links that lead outside it (so that they can be
  // seen); devices, sockets and pipes are not. Names skip says are passed over unlooked
  // at. 0 or an errno: a directory read in part (or an entry that could not be looked at)
  // fails whole, since it would show the directory emptier than it is.
  virtual int ReadDir(const HostRoot& root, const std::string& dir,
                      bool (*skip)(std::string_view name), DirNames& out) = 0;

  TreeCounts counts;
};

// The host's own file system.
Tree& HostTree();

}  // namespace kova::hostfs
