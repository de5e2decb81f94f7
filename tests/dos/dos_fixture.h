// A pair of temporary drives for the DOS layer's tests: C: and D: mapped on fresh host
// directories (D: labelled DATA), with small helpers to lay out and read host files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/temp_dir.h"

namespace kova::dos::testing {

using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

class TempDrives : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh Dos on the two drives, started in the host directory given (C:'s root when
  // empty).
  Dos& Start(const std::string& hostWorkingDir = "");
  std::string C(const std::string& rel) const { return c_ + "/" + rel; }
  std::string D(const std::string& rel) const { return d_ + "/" + rel; }
  // Every name a search of the pattern finds (with the mask given), in order.
  std::vector<std::string> Names(const std::string& pattern, uint8_t mask = 0x16);
  // Mounts a file system of that type on a drive's directory, taken down at the end;
  // false when this host does not allow it.
  bool Mount(const std::string& dir, const char* type, const char* options);

  std::unique_ptr<test::TempDir> cDir_, dDir_;
  std::string c_, d_;  // their paths
  std::unique_ptr<Dos> dos_;
  std::vector<std::string> mounts_;
};

}  // namespace kova::dos::testing
