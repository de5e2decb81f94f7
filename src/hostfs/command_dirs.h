// What one command holds open and has found out on the host: the directories its paths
// led to, opened inside their drive for the *at calls, and the directories whose left-over
// temporaries it has swept. All of it ends with the command (EndCommand), so that a change
// another program makes between two commands is seen by the second.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "hostfs/host_root.h"

namespace kova::hostfs {

class CommandDirs {
 public:
  CommandDirs() = default;
  ~CommandDirs() { Forget(); }
  CommandDirs(const CommandDirs&) = delete;
  CommandDirs& operator=(const CommandDirs&) = delete;

  // A directory opened inside root for this command (O_PATH; the caller does not close
  // it); -1 with errno set on failure.
  int DirFd(const HostRoot& root, const std::string& dir);
  // A handle on the directory for the caller to keep and close: a copy of the command's
  // when it holds one, else one opened for the caller alone. -1 with errno set on failure.
  int OwnDirFd(const HostRoot& root, const std::string& dir);
  // The same for the directory holding a host path's last part, and that part's name.
  int ParentFd(const HostRoot& root, const std::string& hostPath, std::string& leaf);
  // True the first time in this command that a directory's temporaries are to be swept.
  bool FirstSweep(const std::string& dir) { return swept_.insert(dir).second; }
  // Lets go of everything held, within the command too: a directory made, removed or
  // renamed can send the same paths elsewhere.
  void Forget();
  // A command ended: everything goes, and the next command has a number of its own.
  void EndCommand() {
    Forget();
    ++command_;
  }
  // Counts the commands, for what holds during one.
  uint64_t Command() const { return command_; }

 private:
  std::unordered_map<std::string, int> dirFds_;
  std::unordered_set<std::string> swept_;
  uint64_t command_ = 1;
};

}  // namespace kova::hostfs
