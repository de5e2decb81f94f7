// One state per shell, kept beside it for the shell's whole life.
#include "extensions/extension_state.h"

#include <unistd.h>

#include <cerrno>
#include <map>

namespace kova::extensions {

ExtensionState& StateOf(shell::Shell& shell) {
  static std::map<const shell::Shell*, ExtensionState> states;
  return states[&shell];
}

FdInput::~FdInput() {
  if (owned_ == Owned::Yes) close(fd_);
}

bool FdInput::Read(std::string& chunk) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    chunk.append(buf, static_cast<size_t>(n));
    return true;
  }
}

}  // namespace kova::extensions
