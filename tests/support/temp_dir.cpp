// Scratch directories under /tmp, cleaned up whatever modes a test left on their entries.
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kova::test {
namespace fs = std::filesystem;

namespace {

// Shared by the constructor and the destructor, which deletes nothing whose path does not begin
// with it.
constexpr const char* Prefix = "/tmp/kova-test-";

}  // namespace

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so it needs a buffer of its own.
  std::string pattern = std::string(Prefix) + "XXXXXX";
  const char* made = mkdtemp(pattern.data());
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  // Keeps the fallback path /tmp from being emptied when mkdtemp failed.
  if (path_.rfind(Prefix, 0) != 0) return;
  // Read-only bits never stop the cleanup. Links are passed over: the change would reach
  // whatever they point at, perhaps outside the directory.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    // A directory gets its rights before the next increment enters it, so even one left with mode
    // 000 can be walked. Errors go to ec, as a destructor must not throw.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& rel, const std::string& bytes) const {
  const std::string full = *this / rel;
  std::error_code ec;
  fs::create_directories(fs::path(full).parent_path(), ec);
  WriteHostFile(full, bytes);
  return full;
}

std::string TempDir::Write(const std::string& rel, const std::string& bytes, mode_t mode) const {
  const std::string full = Write(rel, bytes);
  // Set after the bytes are in, so a read-only mode does not hinder the writing, and the umask
  // does not alter it.
  chmod(full.c_str(), mode);
  return full;
}

std::string TempDir::MakeDir(const std::string& rel) const {
  const std::string full = *this / rel;
  std::error_code ec;
  fs::create_directories(full, ec);
  return full;
}

std::string TempDir::Read(const std::string& rel) const {
  return ReadHostFile(*this / rel);
}

bool TempDir::Exists(const std::string& rel) const {
  std::error_code ec;
  // Follows links, so a dangling one counts as missing here, unlike in HostExists.
  return fs::exists(fs::path(path_) / rel, ec);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadHostFile(const std::string& path) {
  // With the system's own calls: a file under /proc of a process that ends meanwhile
  // fails its read, which a stream turns into an exception.
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

bool HostExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace kova::test
