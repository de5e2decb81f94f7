// Writing all of a buffer to a descriptor: a write may take less than it is given, and a
// signal may interrupt it; false when the descriptor takes nothing more (full, gone).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kova {

inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace kova
