// Reads the process environment block.
#include "services/environment.h"

#include <limits.h>
#include <unistd.h>

namespace kova::host {

// Copies out what the system holds about the process; the two path calls answer failure with a
// fixed path, not an error.
std::vector<std::string> HostEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::string RunningExecutablePath() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so one byte stays free for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  buf[n] = 0;
  return buf;
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "/";
}

}  // namespace kova::host
