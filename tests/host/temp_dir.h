// A scratch directory for one test, removed with everything in it afterwards, and small
// helpers to put files into it and read them back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kova::test {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kova-host-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    // Directories a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored)) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file (relative to the directory) with the given bytes and mode.
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::string full = *this / name;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ignored);
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
    chmod(full.c_str(), mode);
    return full;
  }

  std::string MakeDir(const std::string& name) const {
    std::string full = *this / name;
    std::error_code ignored;
    std::filesystem::create_directories(full, ignored);
    return full;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace kova::test
