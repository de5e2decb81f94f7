// The one entry a command is acting on, kept standing for the host file it stood for when
// it was handed out: its directory, its host name, the name it was handed out by (a key
// the layer above chooses, with the path it was reached by) and the look taken at it,
// which serves until that directory changes through this process.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "hostfs/host_root.h"

namespace kova::hostfs {

class EntryPin {
 public:
  // path: the directory and the name as the caller reached them; st: the look at the
  // entry when one was taken inside the drive (else null).
  void Pin(const std::string& hostDir, const std::string& name, const std::string& hostName,
           const struct stat* st, std::string_view dir, const HostRoot* root) {
    hostDir_ = hostDir;
    name_ = name;
    host_ = hostName;
    path_.assign(dir).append(name);
    root_ = root;
    if (st != nullptr) st_ = *st;
    statValid_ = st != nullptr;
    pinned_ = true;
  }
  void Clear() { pinned_ = false; }
  // The directory changed: the look at the entry no longer serves (its name still does).
  void DirChanged(const std::string& hostDir) {
    if (pinned_ && hostDir_ == hostDir) statValid_ = false;
  }
  // The host name of the entry pinned in hostDir under that name, with the look at it
  // (null when it no longer serves); null when that is not the entry pinned.
  const std::string* Pinned(const std::string& hostDir, const std::string& name,
                            const struct stat** st) const {
    if (!pinned_ || name_ != name || hostDir_ != hostDir) return nullptr;
    *st = statValid_ ? &st_ : nullptr;
    return &host_;
  }
  struct PinnedFile {
    const HostRoot* root;
    const std::string* hostDir;
    const std::string* host;
    const struct stat* st;
  };
  // The entry, when path is the one it was reached by and the look at it still serves.
  bool ByPath(std::string_view path, PinnedFile& file) const {
    if (!pinned_ || !statValid_ || root_ == nullptr || path_ != path) return false;
    file = PinnedFile{root_, &hostDir_, &host_, &st_};
    return true;
  }

 private:
  std::string hostDir_, name_, host_;
  std::string path_;
  const HostRoot* root_ = nullptr;
  struct stat st_ {};
  bool statValid_ = false;
  bool pinned_ = false;
};

}  // namespace kova::hostfs
