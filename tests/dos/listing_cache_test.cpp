// The cached directory listings against changes other programs make behind the shell's
// back, creation that refuses the file it copies from, and file times in a zone with
// summer time.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "dos/dos_internal.h"
#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

// A listing read this long after the last change is trusted, and later lookups are then
// answered from it: that is the case where a stale answer could slip through.
void LetTheDirectorySettle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

// Each look is a command of its own, as the shell ends every command (a change another
// program makes during one command shows from the next).
bool Found(Dos& dos, const std::string& path) {
  dos.EndSearches();
  dos.DosGetAttr(path);
  return dos.LastDosError() == DosOk;
}

TEST_F(TempDrives, TrustedListingsFollowOtherProgramsChanges) {
  mkdir(C("sub").c_str(), 0777);
  WriteHostFile(C("sub/old.txt"), "old");
  WriteHostFile(C("sub/twin.txt"), "lower");
  WriteHostFile(C("sub/file.txt"), "f");
  mkdir(C("sub/dir").c_str(), 0777);
  ASSERT_EQ(symlink("../later.txt", C("sub/SOON.TXT").c_str()), 0);  // leads nowhere yet
  WriteHostFile(C("thing"), "a file for now");
  ASSERT_EQ(symlink("../thing", C("sub/turn").c_str()), 0);
  LetTheDirectorySettle();
  Start();
  EXPECT_EQ(Names("C:\\SUB\\*.*", 0),
            (std::vector<std::string>{"FILE.TXT", "OLD.TXT", "TURN", "TWIN.TXT"}));
  EXPECT_FALSE(Found(*dos_, "C:\\SUB\\SOON.TXT"));
  EXPECT_FALSE(Found(*dos_, "C:\\SUB\\NEW.TXT"));

  // Changes to the directory itself.
  ASSERT_EQ(rename(C("sub/old.txt").c_str(), C("sub/new.txt").c_str()), 0);
  EXPECT_FALSE(Found(*dos_, "C:\\SUB\\OLD.TXT"));
  EXPECT_TRUE(Found(*dos_, "C:\\SUB\\NEW.TXT"));
  LetTheDirectorySettle();
  WriteHostFile(C("sub/TWIN.TXT"), "upper");  // the exact host name wins over the alias
  dos_->EndSearches();
  int h = -1;
  ASSERT_EQ(dos_->DosOpenFile("C:\\SUB\\TWIN.TXT", h), DosOk);
  char buffer[8] = {};
  EXPECT_EQ(dos_->DosReadBlock(h, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer), "upper");
  dos_->DosCloseFile(h);

  // Changes that leave the directory as it was: a link's target appears, or turns into a
  // directory.
  LetTheDirectorySettle();
  Found(*dos_, "C:\\SUB\\NEW.TXT");  // the listing read again, and trusted
  WriteHostFile(C("later.txt"), "now");
  EXPECT_TRUE(Found(*dos_, "C:\\SUB\\SOON.TXT"));
  EXPECT_EQ(dos_->DosGetAttr("C:\\SUB\\TURN") & AttrDirectory, 0);
  ASSERT_EQ(unlink(C("thing").c_str()), 0);
  ASSERT_EQ(mkdir(C("thing").c_str(), 0777), 0);
  EXPECT_EQ(dos_->DosGetAttr("C:\\SUB\\TURN") & AttrDirectory, AttrDirectory);
}

// A change another program makes right after a listing was read, or right after this
// layer's own change, can carry the same time stamps: the next command still sees it.
TEST_F(TempDrives, AChangeRightAfterAnotherIsSeenByTheNextCommand) {
  mkdir(C("sub").c_str(), 0777);
  WriteHostFile(C("sub/first.txt"), "1");
  Start();
  for (int round = 0; round < 20; ++round) {
    const std::string ours = "OURS" + std::to_string(round) + ".TXT";
    const std::string theirs = "theirs" + std::to_string(round) + ".txt";
    // This layer's own change, then another program's at once.
    int h = -1;
    ASSERT_EQ(dos_->DosCreateFile("C:\\SUB\\" + ours, h), DosOk);
    dos_->DosCloseFile(h);
    WriteHostFile(C("sub/" + theirs), "x");
    EXPECT_TRUE(Found(*dos_, "C:\\SUB\\" + UpperText(theirs))) << theirs;
    // A listing read just after a change, then another change at once.
    Names("C:\\SUB\\*.*", 0);
    ASSERT_EQ(unlink(C("sub/" + theirs).c_str()), 0);
    EXPECT_FALSE(Found(*dos_, "C:\\SUB\\" + UpperText(theirs))) << theirs;
    dos_->EndSearches();
    std::vector<std::string> names = Names("C:\\SUB\\*.*", 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), UpperText(theirs)), 0) << theirs;
    EXPECT_EQ(std::count(names.begin(), names.end(), ours), 1) << ours;
  }
}

// The DOS names this layer keeps in step with its own changes during a command are the
// ones the next command reads afresh: freed alias numbers handed out again, long numbers
// that cut the base, and every name still opening its own file.
TEST_F(TempDrives, NamesKeptInStepWithOwnChangesMatchAFreshReading) {
  for (int i = 0; i < 30; ++i) {
    const std::string name = "Long file name " + std::to_string(100 + i);
    WriteHostFile(C(name + ".txt"), name + ".txt");
  }
  Start();
  std::vector<std::string> before = Names("C:\\*.*", 0);
  ASSERT_EQ(before.size(), 30u);
  EXPECT_EQ(before[2], "LONG_F~3.TXT");
  EXPECT_EQ(before[11], "LONG_~12.TXT");
  const KeptName stem{false, true, false};
  // One command: a file renamed away and back (its number is looked for from 1, then from
  // the last one given), files deleted below that, and more renamed away and back.
  auto awayAndBack = [&](const std::string& alias) {
    ASSERT_EQ(dos_->DosRenameFile("C:\\" + alias + ".TXT", "C:\\" + alias + ".BAK", stem), DosOk)
        << alias;
    const std::vector<std::string> bak = Names("C:\\*.BAK", 0);
    ASSERT_EQ(bak.size(), 1u) << alias;
    ASSERT_EQ(dos_->DosRenameFile("C:\\" + bak[0], "C:\\" + alias + ".TXT", stem), DosOk);
  };
  awayAndBack("LONG_~20");                                    // 20 again, the next tried 21
  ASSERT_EQ(dos_->DosDeleteFile("C:\\LONG_~12.TXT"), DosOk);  // a number that cut the base
  awayAndBack("LONG_~25");                                    // takes 12
  ASSERT_EQ(dos_->DosDeleteFile("C:\\LONG_F~5.TXT"), DosOk);
  awayAndBack("LONG_~26");  // takes 5
  std::vector<std::string> kept = Names("C:\\*.*", 0);
  dos_->EndSearches();
  std::vector<std::string> fresh = Names("C:\\*.*", 0);
  EXPECT_EQ(kept, fresh);
  ASSERT_EQ(fresh.size(), 28u);
  // Freed numbers went to the names that came back: in host-name order, the files of 124
  // and 125 (shown as LONG_~25 and LONG_~26 before) come 23rd and 24th, 112 and 104 gone.
  EXPECT_EQ(fresh[22], "LONG_~12.TXT");
  EXPECT_EQ(fresh[23], "LONG_F~5.TXT");
  EXPECT_EQ(fresh[17], "LONG_~20.TXT");
  for (const std::string& name : fresh) {
    int h = -1;
    ASSERT_EQ(dos_->DosOpenFile("C:\\" + name, h), DosOk) << name;
    char buffer[64] = {};
    const int64_t n = dos_->DosReadBlock(h, buffer, sizeof buffer - 1);
    dos_->DosCloseFile(h);
    ASSERT_GT(n, 0) << name;
    std::string host(buffer, static_cast<size_t>(n));
    EXPECT_TRUE(HostExists(C(host))) << name << " opened " << host;
  }
  std::vector<std::string> unique = fresh;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
}

TEST_F(TempDrives, CreationApartFromTheOpenSource) {
  mkdir(C("work").c_str(), 0777);
  WriteHostFile(C("work/a.txt"), "the only copy");
  WriteHostFile(C("work/b.txt"), "another");
  ASSERT_EQ(link(C("work/a.txt").c_str(), C("work/hard.txt").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", C("work/soft.txt").c_str()), 0);
  Start();
  int from = -1;
  ASSERT_EQ(dos_->DosOpenFile("C:\\WORK\\A.TXT", from), DosOk);
  for (const char* same : {"C:\\WORK\\A.TXT", "C:\\WORK\\HARD.TXT", "C:\\WORK\\SOFT.TXT",
                           "C:\\WORK\\..\\WORK\\A.TXT"}) {
    int to = -1;
    bool itself = false;
    EXPECT_EQ(dos_->DosCreateFileApart(same, from, to, itself), DosAccessDenied) << same;
    EXPECT_TRUE(itself) << same;
    EXPECT_EQ(to, -1) << same;
  }
  EXPECT_EQ(ReadHostFile(C("work/a.txt")), "the only copy");
  for (const char* other : {"C:\\WORK\\B.TXT", "C:\\WORK\\C.TXT"}) {
    int to = -1;
    bool itself = true;
    EXPECT_EQ(dos_->DosCreateFileApart(other, from, to, itself), DosOk) << other;
    EXPECT_FALSE(itself) << other;
    EXPECT_EQ(dos_->DosCloseFile(to), DosOk);
  }
  EXPECT_EQ(ReadHostFile(C("work/b.txt")), "");
  EXPECT_TRUE(HostExists(C("work/c.txt")));
  int to = -1;
  bool itself = false;
  EXPECT_EQ(dos_->DosCreateFileApart("C:\\WORK\\D.TXT", 99, to, itself), DosInvalidHandle);
  EXPECT_FALSE(HostExists(C("work/d.txt")));
  dos_->DosCloseFile(from);
}

// Restores the zone the process had.
class ZoneFor {
 public:
  explicit ZoneFor(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneFor() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(TempDrives, FileTimesFollowTheHostsRulesForSummerTime) {
  ZoneFor zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const FileDateTime times[] = {
      {2021, 3, 28, 1, 59, 58},   {2021, 3, 28, 2, 30, 0}, {2021, 3, 28, 3, 0, 0},
      {2021, 10, 31, 2, 30, 0},   {2021, 10, 31, 3, 0, 0}, {2021, 7, 1, 12, 0, 0},
      {2021, 12, 31, 23, 59, 58}, {1980, 1, 1, 0, 0, 0},   {2107, 12, 31, 23, 59, 58},
  };
  Start();
  for (const FileDateTime& t : times) {
    int h = -1;
    ASSERT_EQ(dos_->DosCreateFile("C:\\T.DAT", h), DosOk);
    ASSERT_TRUE(dos_->DosSetFileTime(h, Dos::DosPackTime(t)));
    dos_->DosCloseFile(h);
    tm local{};
    local.tm_year = t.Year - 1900;
    local.tm_mon = t.Month - 1;
    local.tm_mday = t.Day;
    local.tm_hour = t.Hour;
    local.tm_min = t.Minute;
    local.tm_sec = t.Second;
    local.tm_isdst = -1;
    struct stat st {};
    ASSERT_EQ(stat(C("t.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, mktime(&local))
        << t.Year << "-" << t.Month << "-" << t.Day << " " << t.Hour << ":" << t.Minute;
  }
}

}  // namespace
}  // namespace kova::dos::testing
