// Test support for the extension language: a whole shell with Extensions on, its drive C
// filled with the files a group of cases needs, and the host files read back after.
#pragma once

#include <dirent.h>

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

}  // namespace kova::test
