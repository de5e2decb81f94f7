// A drive whose directory goes away while the shell runs is absent from then on, as a
// drive that was never mapped is, and comes back, at its root, with its directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/two_drives.h"

namespace kova::test {
namespace {

TEST(VanishingDrive, IsAbsentWhileItsDirectoryIsGoneAndComesBack) {
  TwoDrives drives;
  ShellSession sh(drives.Options("DATA"));
  RunLine(sh, "CD D:\\DATA");
  RunLine(sh, "D:");
  std::filesystem::path gone = drives.d.path() + "-gone";
  std::filesystem::rename(drives.d.path(), gone);
  const std::vector<std::string> invalid = {"Invalid drive specification"};
  const Step whileGone[] = {
      {"DIR", invalid},  // the current drive has gone
      {"DIR D:\\", invalid},
      {"VOL D:", invalid},
      {"DISK D:", invalid},
      {"DISK", invalid},
      {"C:", {}},
      {"D:", invalid},
      {"CD D:", {"D:\\"}},  // as for any absent drive: its root form, no message
      {"CD D:\\DATA", {"Invalid directory"}},
  };
  for (const Step& s : whileGone) {
    RunLine(sh, s.line);
    EXPECT_EQ(sh.Output(s.line), s.out) << s.line << "\n" << Joined(sh.Output(s.line));
  }
  std::filesystem::rename(gone, drives.d.path());
  const Step back[] = {
      {"D:", {}},       {"VOL", {" Volume in drive D is DATA"}},
      {"CD", {"D:\\"}},  // it starts again at its root
      {"CD DATA", {}},  {"CD", {"D:\\DATA"}},
  };
  for (const Step& s : back) {
    RunLine(sh, s.line);
    EXPECT_EQ(sh.Output(s.line), s.out) << s.line << "\n" << Joined(sh.Output(s.line));
  }
  RunLine(sh, "DIR");
  std::vector<std::string> rows = sh.Output("DIR");
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.back().find(" bytes free"), std::string::npos) << Joined(rows);
  EXPECT_EQ(rows.back().find("-1"), std::string::npos) << Joined(rows);
}

}  // namespace
}  // namespace kova::test
