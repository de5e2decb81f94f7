// Reads of a settings file that has settled are served from memory: they must still see
// every change made to the file, by this service or by any other program.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "services/profile.h"
#include "support/temp_dir.h"

namespace kova::host {
namespace {

using test::TempDir;

// Long enough after a change for the file to be kept in memory when next read.
void Settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

std::optional<std::string> Value(const std::string& file) {
  return GetProfileValue(file, "KOVA", "Key");
}

TEST(ProfileCache, ReadsSeeEveryChangeToTheFile) {
  TempDir dir;
  const std::string file = dir.Write("kova.ini", "[KOVA]\nKey=one\n");
  const std::string other = dir.Write("other.ini", "[KOVA]\nKey=else\n");
  Settle();
  EXPECT_EQ(Value(file), "one");
  EXPECT_EQ(Value(file), "one");

  // The same size, rewritten in place.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[KOVA]\nKey=two\n";
  EXPECT_EQ(Value(file), "two");
  Settle();
  EXPECT_EQ(Value(file), "two");
  EXPECT_EQ(Value(other), "else");  // another file is never answered from this one
  EXPECT_EQ(Value(file), "two");

  // Through this service, then replaced by another program's rename, then removed.
  ASSERT_TRUE(WritePrivateProfileString("KOVA", "Key", "three", file));
  EXPECT_EQ(Value(file), "three");
  Settle();
  EXPECT_EQ(Value(file), "three");
  ASSERT_EQ(rename(other.c_str(), file.c_str()), 0);
  EXPECT_EQ(Value(file), "else");
  Settle();
  EXPECT_EQ(Value(file), "else");
  ASSERT_EQ(unlink(file.c_str()), 0);
  EXPECT_EQ(Value(file), std::nullopt);
}

// A snapshot answers a batch of reads from one look at the file; a write made under it
// starts from the file as it is and reads back, and the snapshot's end shows the file anew.
TEST(ProfileCache, ASnapshotSeesOneFileAndNeverLosesAWrite) {
  TempDir dir;
  const std::string file = dir.Write("kova.ini", "[KOVA]\nKey=one\nOther=a\n");
  {
    ProfileSnapshot once;
    EXPECT_EQ(Value(file), "one");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "[KOVA]\nKey=two\nOther=b\n";
    EXPECT_EQ(Value(file), "one");  // the same look as the first read
    EXPECT_EQ(GetProfileValue(file, "KOVA", "Other"), "a");
    // The write reads the file as another program left it: its Other stays.
    ASSERT_TRUE(WritePrivateProfileString("KOVA", "Key", "three", file));
    EXPECT_EQ(Value(file), "three");
    EXPECT_EQ(GetProfileValue(file, "KOVA", "Other"), "b");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "[KOVA]\nKey=four\n";
  }
  EXPECT_EQ(Value(file), "four");
  {
    ProfileSnapshot once;
    ASSERT_EQ(unlink(file.c_str()), 0);
    EXPECT_EQ(Value(file), std::nullopt);
    dir.Write("kova.ini", "[KOVA]\nKey=five\n");
    EXPECT_EQ(Value(file), std::nullopt);  // missing, as first seen
  }
  EXPECT_EQ(Value(file), "five");
}

}  // namespace
}  // namespace kova::host
