// Whether two DOS paths reach one host file: different names (case twins, ~N aliases,
// two drives mapped on one directory, symbolic links) can lead to the same file.
#include <sys/stat.h>

#include "dos/dos.h"

namespace kova::dos {

bool Dos::SameFile(std::string_view a, std::string_view b) {
  const std::optional<std::string> hostA = HostPath(a);
  const std::optional<std::string> hostB = HostPath(b);
  if (!hostA || !hostB) return false;
  struct stat sa {};
  struct stat sb {};
  if (stat(hostA->c_str(), &sa) != 0 || stat(hostB->c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace kova::dos
