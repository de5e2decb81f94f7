// Reads the process environment block.
#include "host/environment.h"

#include <unistd.h>

namespace kova::host {

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> entries;
  // environ itself may be null, as after clearenv; otherwise a null pointer ends the array.
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace kova::host
