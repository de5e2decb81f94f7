// Whether two DOS paths reach one host file: different names (case twins, ~N aliases,
// two drives mapped on one directory, symbolic and hard links) can lead to the same file.
#include <sys/stat.h>

#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace kova::dos {

bool Dos::SameFile(std::string_view a, std::string_view b) {
  // The second path is usually a destination that does not exist yet: one lookup then.
  const Resolved second = Resolve(b);
  if (second.error != DosOk) return false;
  const Resolved first = Resolve(a);
  if (first.error != DosOk) return false;
  return first.st.st_dev == second.st.st_dev && first.st.st_ino == second.st.st_ino;
}

}  // namespace kova::dos
