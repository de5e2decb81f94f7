// Fixtures of the file-command tests: file times and DOS attributes set on the host, and
// sessions that run in UTC so that the times the commands show are exact.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {

// Gives a host file or directory a last-write time (UTC, as the sessions run).
inline void SetTime(const std::string& path, int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
  const timespec t{timegm(&tm), 0};
  const timespec times[2] = {t, t};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline time_t ModTime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Stores DOS attribute bits the way the DOS layer keeps them.
inline void SetDosAttr(const std::string& path, unsigned bits) {
  char value[8];
  const int n = std::snprintf(value, sizeof value, "0x%x", bits);
  setxattr(path.c_str(), "user.DOSATTRIB", value, static_cast<size_t>(n), 0);
}

inline void MakeReadOnly(const std::string& path) {
  chmod(path.c_str(), 0444);
}

inline bool IsReadOnly(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// A session on these drives (letter -> host directory, ",LABEL" may follow), in UTC.
inline SessionOptions OnDrives(std::map<char, std::string> drives, std::string cwd = "") {
  SessionOptions o;
  o.drives = std::move(drives);
  o.cwd = std::move(cwd);
  o.env = {{"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
  return o;
}

// The rows from..to (to excluded, negative counts from the end) of a command's output.
inline std::vector<std::string> Rows(const std::vector<std::string>& out, int from, int to) {
  if (to < 0) to += static_cast<int>(out.size());
  std::vector<std::string> rows;
  for (int i = from; i < to && i < static_cast<int>(out.size()); ++i) rows.push_back(out[i]);
  return rows;
}

// Everything under a host directory, one line per entry (relative path, type, mode,
// stored attributes, contents or link target), for checking that nothing changed.
inline std::vector<std::string> TreeState(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string line = path.substr(root.size()) + " " + std::to_string(st.st_mode);
    char stored[64] = {};
    ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", stored, sizeof stored - 1);
    if (n > 0) line += " [" + std::string(stored, static_cast<size_t>(n)) + "]";
    if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(it->path(), ec).string();
    } else if (S_ISREG(st.st_mode)) {
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f != nullptr) {
        char buffer[256];
        size_t got;
        line += " =";
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) line.append(buffer, got);
        std::fclose(f);
      }
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace kova::test
