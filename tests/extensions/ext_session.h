// Test support for the extension language: a whole shell with Extensions on, its drive C
// filled with the files a group of cases needs, and the host files read back after.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <map>
#include <string>
#include <vector>

#include "support/shell_session.h"
#include "support/temp_dir.h"

namespace kova::test {

inline SessionOptions ExtensionsOn(std::vector<std::string> settings = {}) {
  SessionOptions o;
  o.settings = std::move(settings);
  o.settings.push_back("Extensions=TRUE");
  return o;
}

// Host file names in a directory, sorted (no . and ..).
inline std::vector<std::string> HostNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a run leaves on disk: every host file with its bytes.
inline std::map<std::string, std::string> DiskOf(const std::string& dir) {
  std::map<std::string, std::string> disk;
  for (const std::string& n : HostNames(dir)) disk[n] = ReadHostFile(dir + "/" + n);
  return disk;
}

// Processes whose command line is exactly `word arg` (word with or without its directory).
inline int ProcessesRunning(const std::string& word, const std::string& arg) {
  int found = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* e = readdir(proc)) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tail = word + '\0' + arg + '\0';
    if (cmd == tail || cmd.ends_with("/" + tail)) ++found;
  }
  closedir(proc);
  return found;
}

}  // namespace kova::test
