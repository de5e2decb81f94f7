// DIR on temporary drives: the header, the entry lines and their columns, the closing
// line, and the failures (an invalid drive, a pattern that matches nothing).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

// C:\DOS holding files of every kind the listing tells apart, with fixed times.
struct DirFixture {
  TempDir c;
  DirFixture() {
    c.Write("dos/command.com", std::string(512, 'c'));
    c.Write("dos/longname.txt", "1234567");
    c.Write("dos/hidden.sys", "abc");
    c.Write("dos/readme", "");
    c.MakeDir("dos/sub");
    c.MakeDir("dos/hid");
    SetDosAttr(c / "dos/hidden.sys", 0x6);  // Hidden and System, no Archive
    SetDosAttr(c / "dos/hid", 0x12);        // a hidden directory
    SetTime(c / "dos/command.com", 1991, 4, 9, 5, 0);
    SetTime(c / "dos/longname.txt", 2001, 10, 31, 23, 59, 58);
    SetTime(c / "dos/hidden.sys", 1999, 1, 2, 3, 4);
    SetTime(c / "dos/readme", 2020, 2, 29, 12, 0);
    SetTime(c / "dos/sub", 1991, 12, 25, 13, 7);
    SetTime(c / "dos/hid", 1995, 6, 7, 8, 9);
    SetTime(c / "dos", 1990, 1, 1, 0, 0);
    SetTime(c.path(), 1990, 1, 1, 0, 0);
  }
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The count in a field of 9, " File(s)", the free space in a field of 10 (it varies).
void ExpectClosingLine(const std::string& row, int count) {
  char head[32];
  std::snprintf(head, sizeof head, "%9d File(s)", count);
  const std::string tail = " bytes free";
  ASSERT_GE(row.size(), std::strlen(head) + 10 + tail.size()) << row;
  EXPECT_EQ(row.substr(0, std::strlen(head)), head) << row;
  EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << row;
  const std::string free =
      row.substr(std::strlen(head), row.size() - tail.size() - std::strlen(head));
  const size_t digits = free.find_first_not_of(' ');
  ASSERT_NE(digits, std::string::npos) << row;
  EXPECT_EQ(free.find_first_not_of("0123456789", digits), std::string::npos) << row;
  // A number wider than its field still has a blank before it.
  EXPECT_TRUE(free.size() == 10 || free[0] == ' ') << row;
}

// The same lines with Extensions on, sorted or not: the stored bits of a directory still
// decide between <DIR> and its size.
TEST(Dir, ListsEveryEntryWithItsColumns) {
  DirFixture f;
  for (const auto& [extensions, line] :
       {std::pair{false, "DIR"}, {true, "DIR"}, {true, "DIR /O"}}) {
    SessionOptions o = OnDrives({{'C', f.c.path()}}, f.c / "dos");
    if (extensions) o.settings.push_back("Extensions=TRUE");
    ShellSession sh(o);
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    SCOPED_TRACE(line);
    ASSERT_EQ(out.size(), 3u + 8 + 1) << Joined(out);
    EXPECT_EQ(Rows(out, 0, 3), (std::vector<std::string>{" Volume in drive C has no label",
                                                         " Directory of C:\\DOS\\*.*", ""}));
    EXPECT_EQ(Sorted(Rows(out, 3, -1)), Sorted({
                                            ".            <DIR>      1-01-1990   0:00",
                                            "..           <DIR>      1-01-1990   0:00",
                                            "COMMAND  COM      512   4-09-1991   5:00",
                                            "LONGNAME TXT        7  10-31-2001  23:59",
                                            "HIDDEN   SYS        3   1-02-1999   3:04",
                                            "README              0   2-29-2020  12:00",
                                            "SUB          <DIR>     12-25-1991  13:07",
                                            "HID                 0   6-07-1995   8:09",
                                        }));
    ExpectClosingLine(out.back(), 8);
  }
}

TEST(Dir, HeaderShowsTheLabelAndThePattern) {
  struct Case {
    std::string line, label, volume, directory;
  };
  const Case cases[] = {
      {"DIR", "", " Volume in drive C has no label", " Directory of C:\\DOS\\*.*"},
      {"DIR .", "", " Volume in drive C has no label", " Directory of C:\\DOS\\*.*"},
      {"DIR C:", ",SYSTEM", " Volume in drive C is SYSTEM", " Directory of C:\\DOS\\*.*"},
      {"DIR sub", "", " Volume in drive C has no label", " Directory of C:\\DOS\\SUB\\*.*"},
      {"DIR \\", "", " Volume in drive C has no label", " Directory of C:\\*.*"},
      {"DIR *.txt extra", "", " Volume in drive C has no label", " Directory of C:\\DOS\\*.TXT"},
  };
  DirFixture f;
  for (const Case& c : cases) {
    ShellSession sh(OnDrives({{'C', f.c.path() + c.label}}, f.c / "dos"));
    sh.Run(c.line);
    std::vector<std::string> out = sh.Output(c.line);
    ASSERT_GE(out.size(), 4u) << c.line;
    EXPECT_EQ(out[0], c.volume) << c.line;
    EXPECT_EQ(out[1], c.directory) << c.line;
    EXPECT_EQ(out[2], "") << c.line;
  }
}

TEST(Dir, APatternListsOnlyItsMatchesHiddenOnesToo) {
  DirFixture f;
  ShellSession sh(OnDrives({{'C', f.c.path()}}, f.c / "dos"));
  sh.Run("DIR *.SYS");
  std::vector<std::string> out = sh.Output("DIR *.SYS");
  ASSERT_EQ(out.size(), 5u) << Joined(out);
  EXPECT_EQ(out[3], "HIDDEN   SYS        3   1-02-1999   3:04");
  ExpectClosingLine(out[4], 1);
}

TEST(Dir, NothingMatchedGivesTheHeaderAndACountOfNought) {
  DirFixture f;
  for (const char* line : {"DIR *.XYZ", "DIR NOSUCH\\*.*"}) {
    ShellSession sh(OnDrives({{'C', f.c.path()}}, f.c / "dos"));
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    ASSERT_EQ(out.size(), 4u) << Joined(out);
    EXPECT_EQ(out[2], "");
    ExpectClosingLine(out[3], 0);
  }
}

TEST(Dir, AnInvalidDriveGivesOnlyItsMessage) {
  ShellSession sh(OnDrives({}));
  sh.Run("DIR Q:");
  EXPECT_EQ(sh.Output("DIR Q:"), std::vector<std::string>{"Invalid drive specification"});
}

TEST(Dir, SizesBeyondFourGigabytesAreShownInFull) {
  // A size that fills its field is laid out as ever; a wider one widens the line and keeps
  // one blank before it.
  const std::pair<long long, std::string> cases[] = {
      {999999999LL, "BIG      DAT999999999   1-01-2000   0:00"},
      {5000000000LL, "BIG      DAT 5000000000   1-01-2000   0:00"},
      {123456789012LL, "BIG      DAT 123456789012   1-01-2000   0:00"},
  };
  for (const auto& [size, row] : cases) {
    TempDir c;
    c.Write("big.dat", "");
    ASSERT_EQ(truncate((c / "big.dat").c_str(), size), 0);
    SetTime(c / "big.dat", 2000, 1, 1, 0, 0);
    ShellSession sh(OnDrives({{'C', c.path()}}));
    sh.Run("DIR BIG.DAT");
    std::vector<std::string> out = sh.Output("DIR BIG.DAT");
    ASSERT_EQ(out.size(), 5u) << Joined(out);
    EXPECT_EQ(out[3], row);
  }
}

// A small file system of its own whose free space is known to the byte's order.
struct RoomyDisk {
  TempDir dir;
  bool mounted = false;
  explicit RoomyDisk(const char* size) {
    mounted = mount("tmpfs", dir.path().c_str(), "tmpfs", 0, size) == 0;
  }
  ~RoomyDisk() {
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
};

TEST(Dir, FreeSpaceNeverRunsIntoTheCount) {
  // tmpfs counts free space in pages, none used: the size given is what is free.
  const std::pair<const char*, std::string> cases[] = {
      {"size=4096000k", "        0 File(s)4194304000 bytes free"},  // ten digits fit
      {"size=100g", "        0 File(s) 107374182400 bytes free"},   // eleven keep a blank
  };
  for (const auto& [size, row] : cases) {
    RoomyDisk d(size);
    if (!d.mounted) GTEST_SKIP() << "cannot mount a file system here";
    ShellSession sh(OnDrives({{'C', d.dir.path()}}));
    sh.Run("DIR");
    EXPECT_EQ(sh.Output("DIR").back(), row);
  }
  // DISK's numbers begin their lines: nothing to keep apart from.
  RoomyDisk d("size=100g");
  ShellSession sh(OnDrives({{'C', d.dir.path()}}));
  sh.Run("DISK");
  EXPECT_EQ(Rows(sh.Output("DISK"), 1, 3),
            (std::vector<std::string>{"107374182400 bytes total disk space",
                                      "107374182400 bytes available on disk"}));
}

}  // namespace
}  // namespace kova::test
