// A scratch directory for one test, removed with everything in it afterwards, and small
// helpers to put host files into it and read them back.
#pragma once

#include <sys/types.h>

#include <string>

namespace kova::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes a file (creating directories on the way) with the given bytes, and with the
  // mode when one is given; gives its full path.
  std::string Write(const std::string& rel, const std::string& bytes) const;
  std::string Write(const std::string& rel, const std::string& bytes, mode_t mode) const;
  std::string MakeDir(const std::string& rel) const;  // gives its full path
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

 private:
  std::string path_;
};

void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);  // empty when it cannot be read
bool HostExists(const std::string& path);           // a link counts, wherever it points

}  // namespace kova::test
