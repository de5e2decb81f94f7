// Free memory from /proc/meminfo and the allocator's own statistics.
#include "services/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kova::host {
namespace {

// The kB figure of MemAvailable in the text of /proc/meminfo, or 0.
uint64_t AvailableKilobytes(std::string_view text) {
  constexpr std::string_view Key = "MemAvailable:";
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == text.npos ? text.npos : nl - pos);
    pos = nl == text.npos ? text.size() : nl + 1;
    if (line.substr(0, Key.size()) != Key) continue;
    uint64_t kb = 0;
    // Blanks are skipped and the first other character ends the number: "  2048 kB" gives 2048,
    // stopping at the k.
    for (char c : line.substr(Key.size())) {
      if (c >= '0' && c <= '9') {
        // Up to this bound, ten times kb plus a digit of 9 still fits; past it the figure counts
        // as unreadable.
        if (kb > (UINT64_MAX - 9) / 10) return 0;
        kb = kb * 10 + static_cast<uint64_t>(c - '0');
      } else if (c != ' ' && c != '\t') {
        break;
      }
    }
    return kb;
  }
  return 0;
}

}  // namespace

uint64_t FreeMemoryBytes() {
  uint64_t available = 0;
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[8192];
    size_t used = 0;
    // One read may bring only part of the text, so reading goes on until the end, an error or a
    // full buffer.
    while (used < sizeof buffer) {
      ssize_t got = read(fd, buffer + used, sizeof buffer - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<size_t>(got);
    }
    close(fd);
    uint64_t kb = AvailableKilobytes(std::string_view(buffer, used));
    // Kilobytes become bytes, 2048 giving 2097152, held at the maximum where the product would
    // wrap.
    available = kb > UINT64_MAX / 1024 ? UINT64_MAX : kb * 1024;
  }
  uint64_t heapFree = mallinfo2().fordblks;
  // Compared by subtraction, since the sum itself could wrap; without /proc/meminfo the heap's
  // part alone is returned.
  return available > UINT64_MAX - heapFree ? UINT64_MAX : available + heapFree;
}

}  // namespace kova::host
