// DEL and REN on temporary drives: several arguments, read-only files, directories, the
// target forms of REN and its /d option.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Host files of a drive directory, sorted.
std::vector<std::string> HostFiles(const TempDir& dir) {
  std::vector<std::string> names;
  for (const char* n : {"Long name 1.bak", "Long name 1.txt", "Long name 2.bak", "Long name 2.txt",
                        "Long name 3.bak", "Long name 3.txt", "Long name 4.bak", "Long name 4.txt",
                        "long_n~1.bak", "long_n~2.bak", "long_n~3.bak", "long_n~4.bak"}) {
    if (dir.Exists(n)) names.push_back(n);
  }
  return names;
}

TEST(LongNames, RemovingOneFileMovesNoOtherAliasUnderACommand) {
  // Four long names share the alias base LONG_N; DIR shows them as LONG_N~1 to LONG_N~4.
  // Deleting, renaming or moving one must not make the next alias reach another file.
  struct Case {
    std::string line;
    std::vector<std::string> left;  // host files left on C:
    int onD;                        // files that arrived on D:
  };
  const Case cases[] = {
      {"DEL *.TXT", {}, 0},
      {"DEL LONG_N~1.TXT LONG_N~2.TXT", {"Long name 3.txt", "Long name 4.txt"}, 0},
      {"DEL LONG_N~2.TXT LONG_N~3.TXT", {"Long name 1.txt", "Long name 4.txt"}, 0},
      {"REN *.TXT *.BAK",
       {"Long name 1.bak", "Long name 2.bak", "Long name 3.bak", "Long name 4.bak"},
       0},
      {"MOVE *.TXT D:", {}, 4},
      {"DEL */*.TXT",
       {"Long name 1.txt", "Long name 2.txt", "Long name 3.txt", "Long name 4.txt"},
       0},  // no DOS name holds a slash
  };
  for (const Case& c : cases) {
    TempDir dirC, dirD;
    for (int i = 1; i <= 4; ++i) dirC.Write("Long name " + std::to_string(i) + ".txt", "x");
    ShellSession sh(OnDrives({{'C', dirC.path()}, {'D', dirD.path()}}));
    sh.Run("DIR");
    sh.Run(c.line);
    EXPECT_EQ(HostFiles(dirC), c.left) << c.line << "\n" << Joined(sh.Output(c.line));
    int onD = 0;
    for (int i = 1; i <= 4; ++i) onD += dirD.Exists("Long name " + std::to_string(i) + ".txt");
    EXPECT_EQ(onD, c.onD) << c.line;
  }
}

TEST(Del, EachArgumentInTurnUnderOneClosingLine) {
  TempDir c;
  for (const char* f : {"a.txt", "b.txt", "x.bak", "y.bak", "keep.doc", "sub/inner.txt"})
    c.Write(f, f);
  c.Write("h.bak", "hidden");
  SetDosAttr(c / "h.bak", 0x22);
  ShellSession sh(OnDrives({{'C', c.path()}}));
  const std::string line = "DEL A.TXT b.txt *.BAK NOSUCH.TXT SUB";
  sh.Run(line);
  std::vector<std::string> out = sh.Output(line);
  ASSERT_EQ(out.size(), 5u) << Joined(out);
  EXPECT_EQ(out[0], "C:\\A.TXT deleted");
  EXPECT_EQ(out[1], "C:\\B.TXT deleted");
  EXPECT_EQ(Sorted(Rows(out, 2, 4)),
            (std::vector<std::string>{"C:\\X.BAK deleted", "C:\\Y.BAK deleted"}));
  EXPECT_EQ(out[4], "        4 File(s) deleted");
  for (const char* gone : {"a.txt", "b.txt", "x.bak", "y.bak"})
    EXPECT_FALSE(c.Exists(gone)) << gone;
  // Hidden files and a directory's contents are left alone.
  for (const char* kept : {"keep.doc", "h.bak", "sub/inner.txt"})
    EXPECT_TRUE(c.Exists(kept)) << kept;
}

TEST(Del, AReadOnlyFileIsNotDeletedNorCounted) {
  TempDir c;
  c.Write("r.txt", "keep me");
  MakeReadOnly(c / "r.txt");
  ShellSession sh(OnDrives({{'C', c.path()}}));
  Picture p = sh.Run("DEL R.TXT");
  EXPECT_EQ(sh.Output("DEL R.TXT"),
            (std::vector<std::string>{"C:\\R.TXT not deleted", "        0 File(s) deleted"}));
  EXPECT_GE(p.beeps, 1);
  EXPECT_EQ(c.Read("r.txt"), "keep me");
}

// Enough files for the search to look at coming ones ahead of the deletes: every file the
// mask or ReadOnly spares is still spared, wherever it lies among the others, and links
// still take their own way.
TEST(Del, ManyFilesSpareEachReadOnlyHiddenAndSystemOne) {
  TempDir c;
  std::vector<std::string> kept;
  int deletable = 0;
  for (int i = 0; i < 600; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Long file name %03d.txt", i);
    c.Write(name, "x");
    if (i % 10 == 3) {
      MakeReadOnly(c / name);
    } else if (i % 15 == 7) {
      SetDosAttr(c / name, 0x22);
    } else if (i % 21 == 5) {
      SetDosAttr(c / name, 0x24);
    } else {
      ++deletable;
      continue;
    }
    kept.push_back(name);
  }
  const int readOnly = 60;
  c.Write("plain.dat", "p");
  c.Write("ro.dat", "r");
  MakeReadOnly(c / "ro.dat");
  symlink("plain.dat", (c / "Long file name 100 link.txt").c_str());
  symlink("ro.dat", (c / "Long file name 200 link.txt").c_str());
  ++deletable;  // the link to plain.dat goes; the one to a read-only file stays
  kept.push_back("Long file name 200 link.txt");
  kept.push_back("plain.dat");
  kept.push_back("ro.dat");
  std::sort(kept.begin(), kept.end());

  ShellSession sh(OnDrives({{'C', c.path()}}));
  const int beeps = sh.Dump().beeps;
  Picture p = sh.Run("DEL *.TXT");
  std::vector<std::string> out = sh.Output("DEL *.TXT");
  ASSERT_FALSE(out.empty());
  char closing[40];
  std::snprintf(closing, sizeof closing, "%9d File(s) deleted", deletable);
  EXPECT_EQ(out.back(), closing);
  EXPECT_EQ(p.beeps - beeps, readOnly + 1);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(c.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, kept);
}

// Among many files, a pattern reaches only the names it matches: of two case twins the one
// holding the plain form (the upper-case one sorts first), never the twin shown by an alias,
// nor a name outside cp1252 shown by one.
TEST(Del, ManyCaseTwinsLoseOnlyTheNamedOnes) {
  TempDir c;
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    c.Write(name, "upper");
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    c.Write(name, "lower");
    std::snprintf(name, sizeof name, "\xD0\x96%03d.txt", i);  // a Cyrillic letter first
    c.Write(name, "outside");
  }
  ShellSession sh(OnDrives({{'C', c.path()}}));
  sh.Run("DEL F???.TXT");
  std::vector<std::string> out = sh.Output("DEL F???.TXT");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "      100 File(s) deleted");
  int upper = 0, lower = 0, outside = 0;
  for (const auto& e : std::filesystem::directory_iterator(c.path())) {
    const std::string n = e.path().filename().string();
    upper += n[0] == 'F';
    lower += n[0] == 'f' && c.Read(n) == "lower";
    outside += n[0] == '\xD0';
  }
  EXPECT_EQ(upper, 0);
  EXPECT_EQ(lower, 100);
  EXPECT_EQ(outside, 100);
}

TEST(Del, WithoutArgumentsAsksForThem) {
  ShellSession sh(OnDrives({}));
  sh.Run("ERASE");
  EXPECT_EQ(sh.Output("ERASE"), std::vector<std::string>{"Invalid number of parameters"});
}

// C:\WORK with two text files, a directory OLD holding two files, and SUB holding one.
struct RenFixture {
  TempDir c;
  RenFixture() {
    c.Write("work/a.txt", "alpha");
    c.Write("work/b.txt", "bravo");
    c.Write("work/old/one.dat", "one");
    c.Write("work/old/two.dat", "two");
    c.Write("work/sub/s.txt", "sub");
  }
};

TEST(Ren, TargetsAndOptions) {
  struct Case {
    std::string line;
    std::vector<std::string> out;              // echo lines in any order, then the closing
    std::vector<std::string> present, absent;  // host files afterwards
  };
  const Case cases[] = {
      {"REN *.TXT *.BAK",
       {"C:\\WORK\\A.TXT -> C:\\WORK\\A.BAK", "C:\\WORK\\B.TXT -> C:\\WORK\\B.BAK",
        "        2 File(s) renamed"},
       {"work/a.bak", "work/b.bak"},
       {"work/a.txt", "work/b.txt"}},
      {"REN SUB\\S.TXT NEW.TXT",
       {"C:\\WORK\\SUB\\S.TXT -> C:\\WORK\\NEW.TXT", "        1 File(s) renamed"},
       {"work/new.txt"},
       {"work/sub/s.txt"}},
      {"REN A.TXT SUB",
       {"C:\\WORK\\A.TXT -> C:\\WORK\\SUB\\A.TXT", "        1 File(s) renamed"},
       {"work/sub/a.txt"},
       {"work/a.txt"}},
      {"REN OLD NEW /d", {"C:\\WORK\\OLD -> C:\\WORK\\NEW"}, {"work/new/one.dat"}, {"work/old"}},
      {"rename OLD NEW /D", {"C:\\WORK\\OLD -> C:\\WORK\\NEW"}, {"work/new/two.dat"}, {"work/old"}},
      {"REN A.TXT B.TXT",
       {"C:\\WORK\\A.TXT -> C:\\WORK\\B.TXT", "RENAME failed", "        0 File(s) renamed"},
       {"work/a.txt", "work/b.txt"},
       {}},
      {"REN /d A.TXT B.TXT", {"Invalid number of parameters"}, {"work/a.txt"}, {}},
      {"REN A.TXT", {"Invalid number of parameters"}, {"work/a.txt"}, {}},
      {"REN A.TXT B.TXT C.TXT", {"Invalid number of parameters"}, {"work/a.txt"}, {}},
  };
  for (const Case& c : cases) {
    RenFixture f;
    ShellSession sh(OnDrives({{'C', f.c.path()}}, f.c / "work"));
    sh.Run(c.line);
    std::vector<std::string> out = sh.Output(c.line);
    std::vector<std::string> want = c.out;
    if (out.size() > 1) std::sort(out.begin(), out.end() - 1);
    std::sort(want.begin(), want.end() - 1);
    EXPECT_EQ(out, want) << c.line;
    for (const auto& h : c.present) EXPECT_TRUE(f.c.Exists(h)) << c.line << ": " << h;
    for (const auto& h : c.absent) EXPECT_FALSE(f.c.Exists(h)) << c.line << ": " << h;
  }
}

TEST(Ren, ADirectoryWithoutTheOptionRenamesTheFilesInside) {
  RenFixture f;
  ShellSession sh(OnDrives({{'C', f.c.path()}}, f.c / "work"));
  sh.Run("REN OLD NEW");
  std::vector<std::string> out = sh.Output("REN OLD NEW");
  ASSERT_EQ(out.size(), 4u) << Joined(out);
  EXPECT_EQ(out[2], "RENAME failed");  // the second file finds NEW taken
  EXPECT_EQ(out[3], "        1 File(s) renamed");
  EXPECT_TRUE(f.c.Exists("work/new"));
  EXPECT_TRUE(f.c.Exists("work/old"));
}

TEST(Ren, TheDotEntriesAreNeverRenamed) {
  RenFixture f;
  ShellSession sh(OnDrives({{'C', f.c.path()}}, f.c / "work/sub"));
  sh.Run("REN *.* X /d");
  std::vector<std::string> out = sh.Output("REN *.* X /d");
  EXPECT_NE(std::find(out.begin(), out.end(), "C:\\WORK\\SUB\\. -> C:\\WORK\\SUB\\X"), out.end())
      << Joined(out);
  EXPECT_NE(std::find(out.begin(), out.end(), "C:\\WORK\\SUB\\.. -> C:\\WORK\\SUB\\X"), out.end());
  EXPECT_EQ(std::count(out.begin(), out.end(), "RENAME failed"), 2) << Joined(out);
  EXPECT_TRUE(f.c.Exists("work/sub/x"));  // S.TXT, the one real entry
  EXPECT_TRUE(f.c.Exists("work/a.txt"));
  EXPECT_EQ(sh.Ask("cwd"), "C:\\WORK\\SUB\n");
}

}  // namespace
}  // namespace kova::test
