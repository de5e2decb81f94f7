// The temporary drives the DOS layer's tests run on.
#include "dos_fixture.h"

#include <sys/mount.h>

namespace kova::dos::testing {

// Gives each test two fresh host directories and, once Start() is called, a Dos that maps them as
// C: and D:. Files and mounts can be laid out in between, as SetUp() makes no Dos. TearDown()
// works backwards: the Dos goes first, then the mounts, then the directories, since a directory
// still mounted on cannot be removed.
void TempDrives::SetUp() {
  cDir_ = std::make_unique<test::TempDir>();
  dDir_ = std::make_unique<test::TempDir>();
  c_ = cDir_->path();
  d_ = dDir_->path();
}

void TempDrives::TearDown() {
  dos_.reset();
  for (const std::string& m : mounts_) umount(m.c_str());
  mounts_.clear();
  cDir_.reset();
  dDir_.reset();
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
  // Noted only after success, so TearDown() unmounts nothing else.
  mounts_.push_back(dir);
  return true;
}

}  // namespace kova::dos::testing
