// DOS names for host names: plain 8.3 forms, ~N aliases in the bytewise order of the host
// names, and every name reachable by its DOS form for open, rename and delete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

// The six host names of the alias tests, each file holding its own name.
const char* const HostNames[] = {"Long File Name.txt",
                                 "readme.txt",
                                 "README.TXT",
                                 "a.b.c",
                                 ".profile",
                                 "\xC3\xBC"
                                 "ber.txt"};

struct Expected {
  const char* dos;
  const char* host;
};
// In the bytewise order of the host names; README.TXT sorts before readme.txt and keeps
// the plain form.
const Expected ExpectedNames[] = {
    {"PROFIL~1", ".profile"},
    {"LONG_F~1.TXT", "Long File Name.txt"},
    {"README.TXT", "README.TXT"},
    {"A_B~1.C", "a.b.c"},
    {"README~1.TXT", "readme.txt"},
    {"\xDC"
     "BER.TXT",
     "\xC3\xBC"
     "ber.txt"},
};

class Aliases : public TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    for (const char* name : HostNames) WriteHostFile(C(name), name);
    Start();
  }
};

TEST_F(Aliases, ListedInHostNameOrderAndStable) {
  std::vector<std::string> want;
  for (const Expected& e : ExpectedNames) want.push_back(e.dos);
  EXPECT_EQ(Names("C:\\*.*"), want);
  EXPECT_EQ(Names("C:\\*.*"), want);
  Start();  // a second run of the shell
  EXPECT_EQ(Names("C:\\*.*"), want);
  EXPECT_EQ(Names("C:\\README*.*"), (std::vector<std::string>{"README.TXT", "README~1.TXT"}));
  EXPECT_EQ(Names("C:\\*.TXT", 0),
            (std::vector<std::string>{"LONG_F~1.TXT", "README.TXT", "README~1.TXT",
                                      "\xDC"
                                      "BER.TXT"}));
}

TEST_F(Aliases, EachOpensByItsDosName) {
  for (const Expected& e : ExpectedNames) {
    int handle = -1;
    ASSERT_EQ(dos_->DosOpenFile(std::string("C:\\") + e.dos, handle), DosOk) << e.dos;
    char buffer[64] = {};
    int64_t n = dos_->DosReadBlock(handle, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), e.host);
    EXPECT_EQ(dos_->DosCloseFile(handle), DosOk);
  }
  // The exact host name comes first; any other spelling finds the DOS name.
  auto content = [this](const char* path) {
    int handle = -1;
    if (dos_->DosOpenFile(path, handle) != DosOk) return std::string("(not found)");
    char buffer[64];
    int64_t n = dos_->DosReadBlock(handle, buffer, sizeof buffer);
    dos_->DosCloseFile(handle);
    return std::string(buffer, static_cast<size_t>(n < 0 ? 0 : n));
  };
  EXPECT_EQ(content("C:\\readme.txt"), "readme.txt");
  EXPECT_EQ(content("C:\\ReadMe.Txt"), "README.TXT");
  EXPECT_EQ(content("C:\\Long File Name.txt"), "Long File Name.txt");
  EXPECT_EQ(content("C:\\long_f~1.txt"), "Long File Name.txt");
}

TEST_F(Aliases, EachRenamesAndDeletesByItsDosName) {
  for (const Expected& e : ExpectedNames) {
    SCOPED_TRACE(e.dos);
    TearDown();
    SetUp();
    ASSERT_EQ(dos_->DosRenameFile(std::string("C:\\") + e.dos, "C:\\RENAMED.TXT"), DosOk);
    EXPECT_FALSE(HostExists(C(e.host)));
    EXPECT_EQ(ReadHostFile(C("renamed.txt")), e.host);  // new names are lower case

    TearDown();
    SetUp();
    ASSERT_EQ(dos_->DosDeleteFile(std::string("C:\\") + e.dos), DosOk);
    EXPECT_FALSE(HostExists(C(e.host)));
    for (const char* other : HostNames) {
      if (std::string(other) != e.host) {
        EXPECT_TRUE(HostExists(C(other))) << other;
      }
    }
  }
}

TEST_F(Aliases, FollowChangesMadeThroughTheShell) {
  int handle = -1;
  ASSERT_EQ(dos_->DosCreateFile("C:\\NEW.TXT", handle), DosOk);
  dos_->DosCloseFile(handle);
  EXPECT_TRUE(HostExists(C("new.txt")));
  EXPECT_EQ(dos_->DosGetAttr("C:\\NEW.TXT"), AttrArchive);
  // Deleting the plain README.TXT lets its twin take the plain form.
  ASSERT_EQ(dos_->DosDeleteFile("C:\\README.TXT"), DosOk);
  EXPECT_EQ(Names("C:\\README*.*"), std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(ReadHostFile(C("readme.txt")), "readme.txt");
  // A name made on the host behind the shell's back is seen.
  WriteHostFile(C("Outside Name.txt"), "x");
  EXPECT_EQ(Names("C:\\OUTSID*.*"), std::vector<std::string>{"OUTSID~1.TXT"});
}

// The alias rules on their own: each set of host names and the DOS names it gets.
TEST(AliasRules, Table) {
  struct Case {
    std::vector<std::string> hosts;
    std::vector<std::string> dos;  // in the bytewise order of the host names
  };
  std::vector<Case> cases = {
      {{"con", "nul.txt", "COM1", "lpt3.doc", "console"},
       {"COM1~1", "CON~1", "CONSOLE", "LPT3~1.DOC", "NUL~1.TXT"}},
      {{"a+b.txt", "x y", "semi;colon.c", "UPPER.TX_"},
       {"UPPER.TX_", "A_B~1.TXT", "SEMI_C~1.C", "X_Y~1"}},
      {{"\xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xC3\xA9.txt"}, {"CAF\xC9.TXT", "__~1.TXT"}},
      {{"readme.txt", "README~1.TXT", "ReadMe.txt"},
       {"README~1.TXT", "README.TXT", "README~2.TXT"}},
      {{"foo.", "foo.html", "...", ".x.y"}, {"_~1", "X~1.Y", "FOO~1", "FOO~1.HTM"}},
      {{"\xFF\xFE.txt"}, {"__~1.TXT"}},  // not UTF-8 at all
  };
  // Ten long names with one beginning: the tenth alias gives up a letter for its number.
  Case many;
  for (int i = 0; i < 10; ++i) {
    many.hosts.push_back("Long File " + std::string(1, static_cast<char>('a' + i)) + ".txt");
    many.dos.push_back(i < 9 ? "LONG_F~" + std::to_string(i + 1) + ".TXT" : "LONG_~10.TXT");
  }
  cases.push_back(many);
  for (const Case& c : cases) {
    std::vector<NameEntry> entries;
    for (const std::string& h : c.hosts) entries.push_back({h, {}});
    AssignDosNames(entries);
    std::vector<std::string> got;
    for (const NameEntry& e : entries) got.push_back(e.dos);
    EXPECT_EQ(got, c.dos) << c.hosts.front();
  }
}

// The host name a destination keeps of its source's: the whole of it, its stem or its
// extension (from the last dot, leading dots apart), the rest from the DOS name in lower
// case; nothing when the result could be no host name.
// Sorting by host name compares the bytes past the start all names share eight at a time:
// names that stop inside those eight, differ after them, or hold bytes from 0x80 up still
// come in plain bytewise order.
TEST(HostNameOrder, BytewiseWhateverTheNamesShare) {
  const std::vector<std::vector<std::string>> sets = {
      {"Report 2024-10.txt", "Report 2024-01.txt", "Report 2024-1", "Report 2024-01.txt.bak",
       "Report 2024-01.txs", "Report 2024-01.txt~", "Report 2024-01.tx", "Report 2024-"},
      {"b", "a", "ab", "aa", "a\xC3\xA9", "a\x7F", "A", "\xFF", "0", "~"},
      {"same prefix 12345678A", "same prefix 12345678", "same prefix 12345678B",
       "same prefix 1234567", "same prefix 12345679"},
      {"only one"},
  };
  for (const auto& names : sets) {
    std::vector<NameEntry> entries;
    for (const std::string& n : names) entries.push_back(NameEntry{n, {}});
    SortByHost(entries);
    std::vector<std::string> got, want = names;
    for (const NameEntry& e : entries) got.push_back(e.host);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(KeptHostNames, Table) {
  const KeptName whole{true, false, false}, stem{false, true, false}, ext{false, false, true};
  struct Case {
    std::string source, dest;
    KeptName kept;
    std::string host;
  };
  const std::string longStem(251, 'x');
  const Case cases[] = {
      {"Long File Name.txt", "LONG_F~1.TXT", whole, "Long File Name.txt"},
      {"Long File Name.txt", "LONG_F~1.BAK", stem, "Long File Name.bak"},
      {"Long File Name.txt", "LONG_F~1", stem, "Long File Name"},
      {"archive.tar.gz", "ARCHIV~1.OLD", stem, "archive.tar.old"},
      {"notes.markdown", "NEW.MAR", ext, "new.markdown"},
      {"Makefile", "MAKEFILE.BAK", stem, "Makefile.bak"},
      {"Makefile", "NEW", ext, "new"},
      {".profile", "PROFIL~1.SAV", stem, ".profile.sav"},
      {"..x.y", "X~1.Z", stem, "..x.z"},
      {"\xC3\x9C"
       "ber.txt",
       "\xDC"
       "BER.\xC4",
       stem,
       "\xC3\x9C"
       "ber.\xC3\xA4"},
      {longStem + ".c", "XXXXXX~1.BAK", stem, longStem + ".bak"},  // 255 bytes
      {longStem + "x.c", "XXXXXX~1.BAK", stem, ""},                // one past the limit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeptHostName(c.source, c.dest, c.kept), c.host) << c.source << " " << c.dest;
  }
}

TEST_F(TempDrives, OnlyFilesAndDirectoriesAreListedAndLinksFollowed) {
  mkdir(C("sub").c_str(), 0777);
  WriteHostFile(C("target.txt"), "12345");
  ASSERT_EQ(mkfifo(C("pipe").c_str(), 0666), 0);
  ASSERT_EQ(symlink("target.txt", C("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("missing", C("broken").c_str()), 0);
  Start();
  EXPECT_EQ(Names("C:\\*.*"), (std::vector<std::string>{"LINK.TXT", "SUB", "TARGET.TXT"}));
  FindRecord rec;
  ASSERT_TRUE(dos_->DosFindFirst("C:\\LINK.TXT", 0, rec));
  EXPECT_EQ(rec.Size, 5u);
  // "." and ".." open a search below the root: directories with no other bit.
  ASSERT_TRUE(dos_->DosFindFirst("C:\\SUB\\*.*", AttrDirectory, rec));
  EXPECT_EQ(rec.Name, ".");
  EXPECT_EQ(rec.Attr, AttrDirectory);
  ASSERT_TRUE(dos_->DosFindNext(rec));
  EXPECT_EQ(rec.Name, "..");
  EXPECT_EQ(rec.Attr, AttrDirectory);
  EXPECT_FALSE(dos_->DosFindNext(rec));
  EXPECT_EQ(dos_->LastDosError(), DosNoMoreFiles);
}

}  // namespace
}  // namespace kova::dos::testing
