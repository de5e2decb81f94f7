// Reading the help file in large blocks, up to its limit.
#include "services/help_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kova::host {

bool ReadHelpFile(const std::string& hostFile, std::string& bytes) {
  // Opened without waiting and checked to be a regular file: a FIFO or device under the
  // help file's name would otherwise hold the viewer (and the shell) for good.
  int fd = open(hostFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  char buf[65536];
  bool ok = true;
  while (bytes.size() < HelpFileMostBytes) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    bytes.append(buf, std::min(static_cast<size_t>(n), HelpFileMostBytes - bytes.size()));
  }
  close(fd);
  return ok;
}

}  // namespace kova::host
