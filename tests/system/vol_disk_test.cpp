// VOL and DISK on a drive with a label, one without, and an absent drive: the label line,
// the label's date and time, and the total and free space shown in full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <ctime>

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

// A size line: the number right-aligned in ten characters (or more), then the text.
uint64_t SizeOfLine(const std::string& row, const std::string& text) {
  std::optional<uint64_t> n = NumberBefore(row, text, 10);
  EXPECT_TRUE(n) << "not a size line: '" << row << "'";
  return n.value_or(0);
}

// The label's date and time as DISK writes them (hour and month unpadded, minute and day
// as two digits): when the drive's directory was made, else when it last changed.
std::string LabelTimeOf(const std::string& dir) {
  struct statx stx {};
  if (statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return "?";
  time_t when = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : stx.stx_mtime.tv_sec;
  // The shell runs without TZ in its environment, so its local time is the system's.
  unsetenv("TZ");
  tzset();
  struct tm t {};
  localtime_r(&when, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%d:%02d on %d-%02d-%d", t.tm_hour, t.tm_min, t.tm_mon + 1,
                t.tm_mday, t.tm_year + 1900);
  return text;
}

TEST(Disk, LabelWithItsDateThenTotalAndFreeSpace) {
  TwoDrives drives;
  ShellSession sh(drives.Options("MYDISK"));
  for (const char* line : {"DISK D:", "Disk"}) {
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    ASSERT_EQ(out.size(), 3u) << Joined(out);
    if (line[4] == ' ') {
      EXPECT_EQ(out[0], " Volume in drive D is MYDISK created at " + LabelTimeOf(drives.d.path()));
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

TEST(Vol, ALabelFromTheDriveMapShowsInCapitalsAndAtMostElevenCharacters) {
  TwoDrives drives;
  ShellSession sh(drives.Options("my disk long name"));
  sh.Run("VOL D:");
  EXPECT_EQ(sh.Output("VOL D:"), std::vector<std::string>{" Volume in drive D is MY DISK LON"});
}

}  // namespace
}  // namespace kova::test
