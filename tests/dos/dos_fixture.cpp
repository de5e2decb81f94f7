// The temporary drives the DOS layer's tests run on.
#include "dos_fixture.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kova::dos::testing {

void RemoveTree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return remove(p) == 0 ? 0 : 0; },
      16, FTW_DEPTH | FTW_PHYS);
}

std::string MakeTempDir() {
  char templ[] = "/tmp/kova-dos-XXXXXX";
  const char* made = mkdtemp(templ);
  EXPECT_NE(made, nullptr);
  return made ? made : "";
}

void WriteHostFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HostExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void TempDrives::SetUp() {
  c_ = MakeTempDir();
  d_ = MakeTempDir();
}

void TempDrives::TearDown() {
  dos_.reset();
  for (const std::string& m : mounts_) umount(m.c_str());
  mounts_.clear();
  RemoveTree(c_);
  RemoveTree(d_);
}

Dos& TempDrives::Start(const std::string& hostWorkingDir) {
  dos_ = std::make_unique<Dos>(std::vector<Drive>{{'C', c_, ""}, {'D', d_, "DATA"}},
                               hostWorkingDir.empty() ? c_ : hostWorkingDir);
  return *dos_;
}

std::vector<std::string> TempDrives::Names(const std::string& pattern, uint8_t mask) {
  std::vector<std::string> names;
  FindRecord rec;
  for (bool more = dos_->DosFindFirst(pattern, mask, rec); more; more = dos_->DosFindNext(rec)) {
    names.push_back(rec.Name);
  }
  return names;
}

}  // namespace kova::dos::testing

namespace kova::dos::testing {

bool TempDrives::Mount(const std::string& dir, const char* type, const char* options) {
  if (mount(type, dir.c_str(), type, 0, options) != 0) return false;
  mounts_.push_back(dir);
  return true;
}

}  // namespace kova::dos::testing
