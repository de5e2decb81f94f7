// The shell's own clock with DOS's checks, current directories per drive, making and
// removing directories, disk sizes, and the environment with PATH in DOS form.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

// Each test drives a Dos object made by the fixture through its DOS-style calls and compares the
// answers with fixed values or with the host's own view, taken through stat, time and the
// environment. Start() has to come before the first use of dos_, and a later Start() puts a new
// Dos in its place, so a clock or directory set on the old one is gone. Refused calls are often
// checked for what they leave behind as well as for their result.
TEST_F(TempDrives, ClockTakesOnlyRealDatesAndTimes) {
  Start();
  // Frozen, the clock gives exact values to compare. Weekdays count from Sunday as 0, so Wednesday
  // 28 February 2024 reads 3.
  dos_->FreezeClock({2024, 2, 28, 23, 59, 58}, 50);
  DosDate d = dos_->DosGetDate();
  EXPECT_EQ(std::vector<int>({d.year, d.month, d.day, d.weekday}),
            std::vector<int>({2024, 2, 28, 3}));
  struct DateCase {
    uint16_t y, m, d;
    bool taken;
  };
  // Real dates outside 1980 to 2099 are refused too, hence 31 December 1979 and 1 January 2100.
  // 2000 divides by 400 and so has a 29 February; 2023 has none.
  const DateCase dates[] = {
      {2024, 2, 29, true},   {2023, 2, 29, false}, {2000, 2, 29, true},  {2100, 1, 1, false},
      {1979, 12, 31, false}, {1980, 1, 1, true},   {2099, 12, 31, true}, {2024, 13, 1, false},
      {2024, 4, 31, false},  {2024, 1, 0, false},  {2024, 0, 10, false},
  };
  for (const DateCase& c : dates) {
    // Freezing again for each case gives a refused date a known value to fall back on, and shows
    // that a taken one leaves the time at 10:20:30.40.
    dos_->FreezeClock({2010, 6, 15, 10, 20, 30}, 40);
    EXPECT_EQ(dos_->DosSetDate(c.y, c.m, c.d), c.taken) << c.y << "-" << c.m << "-" << c.d;
    DosDate now = dos_->DosGetDate();
    DosTime t = dos_->DosGetTime();
    if (c.taken) {
      EXPECT_EQ(std::vector<int>({now.year, now.month, now.day}),
                std::vector<int>({c.y, c.m, c.d}));
    } else {
      EXPECT_EQ(std::vector<int>({now.year, now.month, now.day}), std::vector<int>({2010, 6, 15}));
    }
    EXPECT_EQ(std::vector<int>({t.hour, t.minute, t.second, t.hundredths}),
              std::vector<int>({10, 20, 30, 40}));
  }
  struct TimeCase {
    uint16_t h, m, s, hh;
    bool taken;
  };
  const TimeCase times[] = {
      {0, 0, 0, 0, true},    {23, 59, 59, 99, true}, {24, 0, 0, 0, false},
      {12, 60, 0, 0, false}, {12, 0, 60, 0, false},  {12, 0, 0, 100, false},
  };
  for (const TimeCase& c : times) {
    dos_->FreezeClock({2010, 6, 15, 10, 20, 30}, 40);
    EXPECT_EQ(dos_->DosSetTime(c.h, c.m, c.s, c.hh), c.taken) << c.h << ":" << c.m;
    DosTime t = dos_->DosGetTime();
    // A refused time must change none of the four fields: after 12:60 the clock still reads
    // 10:20:30.40, not a mix of old and new.
    std::vector<int> want =
        c.taken ? std::vector<int>({c.h, c.m, c.s, c.hh}) : std::vector<int>({10, 20, 30, 40});
    EXPECT_EQ(std::vector<int>({t.hour, t.minute, t.second, t.hundredths}), want);
    EXPECT_EQ(dos_->DosGetDate().day, 15);
  }
}

TEST_F(TempDrives, ClockIsTheShellsOwn) {
  Start();
  ASSERT_TRUE(dos_->DosSetDate(2090, 7, 4));
  EXPECT_EQ(dos_->DosGetDate().year, 2090);
  // The host's clock is read after the set, so a DosSetDate that reached the system would show up
  // here as 2090.
  time_t host = time(nullptr);
  tm local{};
  localtime_r(&host, &local);
  EXPECT_NE(local.tm_year + 1900, 2090);
  EXPECT_EQ(Start().DosGetDate().year, local.tm_year + 1900);  // another run starts afresh
}

TEST_F(TempDrives, CurrentDirectoriesPerDrive) {
  mkdir(C("work").c_str(), 0777);
  mkdir(C("work/Mixed Case").c_str(), 0777);
  mkdir(D("sub").c_str(), 0777);
  // "Mixed Case" has a space and more than eight characters, so DOS sees a short name: the space
  // becomes an underscore and ~1 fills it up to eight.
  EXPECT_EQ(Start(C("work/Mixed Case")).DosGetCurDir(0), "C:\\WORK\\MIXED_~1");
  EXPECT_EQ(dos_->HostCurrentDir(), C("work/Mixed Case"));
  EXPECT_EQ(Start(D("sub")).CurrentDrive(), 'D');
  EXPECT_EQ(dos_->DosGetCurDir(0), "D:\\SUB");
  EXPECT_EQ(dos_->DosGetCurDir(3), "C:\\");
  EXPECT_EQ(Start("/proc").DosGetCurDir(0), "C:\\");  // on no drive: the first drive's root

  // Drive numbers count from A as 1, with 0 for the current drive, so 3 is C and 17 is Q. An
  // unmapped drive still gets a root path back; the failure shows in LastDosError.
  EXPECT_EQ(dos_->DosGetCurDir(17), "Q:\\");
  EXPECT_EQ(dos_->LastDosError(), DosInvalidDrive);
  EXPECT_FALSE(dos_->DosSetCurDir("Q:\\"));
  EXPECT_EQ(dos_->LastDosError(), DosInvalidDrive);
  // The drive is selected first and stays selected when the directory is missing.
  EXPECT_FALSE(dos_->DosSetCurDir("D:\\NOPE"));
  EXPECT_EQ(dos_->LastDosError(), DosPathNotFound);
  EXPECT_EQ(dos_->CurrentDrive(), 'D');
  EXPECT_TRUE(dos_->DosSetCurDir("C:"));
  EXPECT_EQ(dos_->CurrentDrive(), 'C');
  EXPECT_TRUE(dos_->DosSetCurDir("work\\mixed_~1"));
  EXPECT_EQ(dos_->DosGetCurDir(0), "C:\\WORK\\MIXED_~1");
  // Three steps up from a directory two levels deep end at the root rather than fail.
  EXPECT_TRUE(dos_->DosSetCurDir("..\\..\\.."));
  EXPECT_EQ(dos_->DosGetCurDir(0), "C:\\");
  EXPECT_FALSE(dos_->DosSetCurDir("C:\\WORK\\NOPE"));
  EXPECT_EQ(dos_->DosGetCurDir(0), "C:\\");
}

TEST_F(TempDrives, MakeAndRemoveDirectories) {
  Start();
  EXPECT_TRUE(dos_->DosMakeDir("C:\\NEWDIR"));
  struct stat st {};
  EXPECT_EQ(stat(C("newdir").c_str(), &st), 0);  // made in lower case
  EXPECT_FALSE(dos_->DosMakeDir("C:\\NEWDIR"));
  EXPECT_FALSE(dos_->DosMakeDir("C:\\NONE\\SUB"));
  EXPECT_EQ(dos_->LastDosError(), DosPathNotFound);
  EXPECT_FALSE(dos_->DosMakeDir("Q:\\SUB"));
  EXPECT_EQ(dos_->LastDosError(), DosInvalidDrive);
  WriteHostFile(C("newdir/file"), "");
  EXPECT_FALSE(dos_->DosRemoveDir("C:\\NEWDIR"));  // not empty
  EXPECT_EQ(dos_->DosDeleteFile("C:\\NEWDIR\\FILE"), DosOk);
  ASSERT_TRUE(dos_->DosSetCurDir("C:\\NEWDIR"));
  EXPECT_FALSE(dos_->DosRemoveDir("C:\\NEWDIR"));  // the current directory stays
  // The directory must be left before it can be removed; the relative NEWDIR below is then looked
  // up from the root.
  ASSERT_TRUE(dos_->DosSetCurDir("\\"));
  EXPECT_TRUE(dos_->DosRemoveDir("NEWDIR"));
  EXPECT_FALSE(dos_->DosRemoveDir("C:\\"));
  EXPECT_EQ(dos_->DosDeleteFile("C:\\"), DosAccessDenied);
}

TEST_F(TempDrives, DiskSizes) {
  Start();
  EXPECT_GT(dos_->DosDiskSize(0), 0);
  EXPECT_GE(dos_->DosDiskFree(4), 0);
  EXPECT_LE(dos_->DosDiskFree(3), dos_->DosDiskSize(3));
  // 17 is Q, which is not mapped, and 27 lies past Z. The -1 keeps a failure apart from a full
  // disk, which has 0 free.
  EXPECT_EQ(dos_->DosDiskSize(17), -1);
  EXPECT_EQ(dos_->DosDiskFree(27), -1);
}

TEST_F(TempDrives, EnvironmentShowsPathInDosForm) {
  mkdir(C("bin").c_str(), 0777);
  const char* old = getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  // Two of the four entries lie on a drive and are kept in order; the host-only path and the
  // relative one drop out.
  setenv("PATH", (C("bin") + ":/nowhere/at/all:relative:" + d_).c_str(), 1);
  // Expected in single bytes: e acute becomes E9, the euro sign 80, and the last character, which
  // has no such byte, a question mark.
  setenv("KOVA_TEST_VALUE", "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5", 1);
  Start();
  EXPECT_EQ(dos_->DosGetEnvVar("path"), "C:\\BIN;D:\\");
  EXPECT_EQ(dos_->DosGetEnvVar("Kova_Test_Value"), "caf\xE9 \x80 ?");
  EXPECT_EQ(dos_->DosGetEnvVar("KOVA_NO_SUCH_NAME"), std::nullopt);
  std::vector<std::string> block = dos_->EnvironmentBlock();
  EXPECT_NE(std::find(block.begin(), block.end(), "PATH=C:\\BIN;D:\\"), block.end());
  setenv("PATH", saved.c_str(), 1);
  unsetenv("KOVA_TEST_VALUE");
}

}  // namespace
}  // namespace kova::dos::testing
