// VOL and DISK on a drive with a label, one without, and an absent drive: the label line,
// the label's date and time, and the total and free space shown in full.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <regex>

#include "system/two_drives.h"

namespace kova::test {
namespace {

TEST(Vol, APathTooLongToExpandStillNamesItsDrive) {
  TwoDrives drives;
  ShellSession sh(drives.Options("MYDISK"));
  RunLine(sh, "VOL d:\\" + std::string(100, 'x'));
  std::vector<std::string> rows = sh.Output("xxxxxxxxxx");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), " Volume in drive D is MYDISK");
}

TEST(Vol, NamesTheDriveOfItsFirstArgument) {
  struct Case {
    std::string line;
    std::string out;
  };
  const std::string noLabelC = " Volume in drive C has no label";
  const std::string labelD = " Volume in drive D is MYDISK";
  const Case cases[] = {
      {"VOL", noLabelC},
      {"VOL .", noLabelC},
      {"VOL C:", noLabelC},
      {"VOL C:\\ANY\\PATH", noLabelC},
      {"VOL README.TXT", noLabelC},
      {"vol d:", labelD},
      {"VOL D:\\NOSUCH\\DIR", labelD},
      {"VOL D: C:", labelD},
      {"VOL q:", "Invalid drive specification"},
  };
  TwoDrives drives;
  ShellSession sh(drives.Options("MYDISK"));
  for (const Case& c : cases) {
    RunLine(sh, c.line);
    EXPECT_EQ(sh.Output(c.line), std::vector<std::string>{c.out}) << c.line;
  }
}

// The total of the host file system under a directory, as the drive reports it.
uint64_t TotalBytes(const std::string& dir) {
  struct statvfs st {};
  if (statvfs(dir.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
}

// A size line: the number right-aligned in at least ten characters, then the text.
uint64_t SizeOfLine(const std::string& row, const std::string& text) {
  std::smatch m;
  std::regex form("^( *)([0-9]+)" + text + "$");
  if (!std::regex_match(row, m, form) || m[1].length() + m[2].length() < 10 ||
      (m[1].length() > 0 && m[1].length() + m[2].length() != 10)) {
    ADD_FAILURE() << "not a size line: '" << row << "'";
    return 0;
  }
  return std::stoull(m[2]);
}

TEST(Disk, LabelWithItsDateThenTotalAndFreeSpace) {
  TwoDrives drives;
  ShellSession sh(drives.Options("MYDISK"));
  for (const char* line : {"DISK D:", "Disk"}) {
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    ASSERT_EQ(out.size(), 3u) << Joined(out);
    if (line[4] == ' ') {
      // Hour unpadded, minute as two digits, month unpadded, day as two digits, full year.
      EXPECT_TRUE(std::regex_match(out[0], std::regex("^ Volume in drive D is MYDISK created at "
                                                      "([0-9]|1[0-9]|2[0-3]):[0-5][0-9] on "
                                                      "([1-9]|1[0-2])-[0-3][0-9]-[0-9]{4}$")))
          << out[0];
    } else {
      EXPECT_EQ(out[0], " Volume in drive C has no label");
    }
    uint64_t total = SizeOfLine(out[1], " bytes total disk space");
    uint64_t free = SizeOfLine(out[2], " bytes available on disk");
    EXPECT_EQ(total, TotalBytes(drives.d.path()));  // in full, even past 32 bits
    EXPECT_LE(free, total);
  }
}

TEST(Disk, AnAbsentDriveGivesOnlyTheMessage) {
  TwoDrives drives;
  ShellSession sh(drives.Options());
  for (const char* line : {"DISK Q:", "DISK q:\\ANY"}) {
    sh.Run(line);
    EXPECT_EQ(sh.Output(line), std::vector<std::string>{"Invalid drive specification"}) << line;
  }
}

}  // namespace
}  // namespace kova::test
