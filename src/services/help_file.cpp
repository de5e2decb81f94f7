// Reading the help file in large blocks, up to its limit.
#include "services/help_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace kova::host {

bool ReadHelpFile(const std::string& hostFile, std::string& bytes) {
  int fd = open(hostFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  while (bytes.size() < HelpFileMostBytes) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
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
