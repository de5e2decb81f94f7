// A command's directory handles: opened once inside their drive, so that files acted on
// one after another in one directory do not each walk to it again.
#include "hostfs/command_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kova::hostfs {

int CommandDirs::ParentFd(const HostRoot& root, const std::string& hostPath, std::string& leaf) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  leaf = hostPath.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = EINVAL;
    return -1;
  }
  return DirFd(root, slash == 0 ? std::string("/") : hostPath.substr(0, slash));
}

int CommandDirs::DirFd(const HostRoot& root, const std::string& dir) {
  if (auto at = dirFds_.find(dir); at != dirFds_.end()) return at->second;
  if (dirFds_.size() >= 64) Forget();  // a command spread over many directories
  const int fd = root.Open(dir, O_PATH | O_DIRECTORY);
  if (fd >= 0) dirFds_.emplace(dir, fd);
  return fd;
}

int CommandDirs::OwnDirFd(const HostRoot& root, const std::string& dir) {
  if (auto at = dirFds_.find(dir); at != dirFds_.end())
    return fcntl(at->second, F_DUPFD_CLOEXEC, 0);
  return root.Open(dir, O_PATH | O_DIRECTORY);
}

void CommandDirs::Forget() {
  for (const auto& [path, fd] : dirFds_) close(fd);
  dirFds_.clear();
  swept_.clear();
}

}  // namespace kova::hostfs
