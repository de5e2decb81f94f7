// Path expansion and splitting, search patterns and target names, on two temporary drives
// with C:\WORK and D:\SUB current.
#include <sys/stat.h>

#include "commands/files/file_helpers.h"
#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

using commands::BuildTargetName;
using commands::ExpandSearchPath;

// Runs the path functions over tables of input and expected text, against a small tree made on the
// host before the shell layer starts. Host names are made in lower case while the DOS results are
// expected in upper case, so a row that depends on a file or directory also relies on the lookup
// between the two. Inputs without a drive letter resolve against C:\WORK, and a bare "d:" against
// D:\SUB, unless a test changes the current directory first. Some rows depend on what exists on
// disk, so changing the tree in SetUp can change their results.
class Paths : public TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    mkdir(C("work").c_str(), 0777);
    mkdir(C("dos").c_str(), 0777);
    mkdir(D("sub").c_str(), 0777);
    mkdir(D("backup").c_str(), 0777);
    WriteHostFile(C("work/foo.txt"), "foo");
    WriteHostFile(C("dos/edit.com"), "edit");
    Start(C("work"));
    ASSERT_TRUE(dos_->DosSetCurDir("D:\\SUB"));
    ASSERT_TRUE(dos_->DosSetCurDir("C:\\WORK"));
  }
};

struct Row {
  const char* in;
  const char* out;
};

TEST_F(Paths, ExpandPath) {
  // An empty name or a bare drive gives the current directory with a closing backslash, while "."
  // gives it without one. ".." at the root stays there. Each part is cut to 8.3, and a second dot
  // ends the extension: a.b.c becomes A.B. The drive need not be mapped, as Q: shows.
  const Row rows[] = {
      {"", "C:\\WORK\\"},
      {"C:", "C:\\WORK\\"},
      {"d:", "D:\\SUB\\"},
      {"Q:", "Q:\\"},
      {".", "C:\\WORK"},
      {"..", "C:\\"},
      {"..\\..\\..", "C:\\"},
      {"\\..\\x", "C:\\X"},
      {"\\", "C:\\"},
      {"foo.txt", "C:\\WORK\\FOO.TXT"},
      {"sub\\", "C:\\WORK\\SUB\\"},
      {"c:\\a\\.\\b\\..\\c", "C:\\A\\C"},
      {"c:\\a\\\\b", "C:\\A\\B"},
      {"d:x", "D:\\SUB\\X"},
      {"longfilename.text", "C:\\WORK\\LONGFILE.TEX"},
      {"a.b.c", "C:\\WORK\\A.B"},
      {"*.txt", "C:\\WORK\\*.TXT"},
      {"a/b", "C:\\WORK\\A/B"},  // a slash is no separator
      {"\xE0\xE9\xF7\xFF\x9A.txt",
       "C:\\WORK\\\xC0\xC9\xF7\x9F\x8A.TXT"},  // as AnsiUpper pairs them
  };
  for (const Row& r : rows) EXPECT_EQ(dos_->DosExpandPath(r.in), r.out) << r.in;
}

TEST_F(Paths, ExpandPathRefusesPastTheLimit) {
  std::string name(8, 'A');
  // With the limit of 79, eight parts of nine characters bring "C:" to 74, and a backslash with
  // four B's fills the last five.
  std::string path = "C:";
  while (path.size() + 9 <= MaxPath) path += "\\" + name;
  path += "\\" + std::string(MaxPath - path.size() - 1, 'B');
  ASSERT_EQ(path.size(), MaxPath);
  EXPECT_EQ(dos_->DosExpandPath(path), path);
  // A fifth B would still fit an 8.3 name, so it is the total length that gets this refused.
  EXPECT_EQ(dos_->DosExpandPath(path + "B"), "");
  // Relative to C:\WORK the same parts come out longer than the limit.
  EXPECT_EQ(dos_->DosExpandPath(path.substr(3)), "");
  // A long text that comes back short is still refused: nothing past 79 is taken in.
  EXPECT_EQ(dos_->DosExpandPath(std::string(40, '.') + "\\" + std::string(40, '.')), "");
}

TEST_F(Paths, SplitPath) {
  struct Split {
    const char* in;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // The directory part ends at the last backslash or the drive's colon, so the dot in C:\A.B\C
  // belongs to it. The extension starts at the first dot of what follows and is cut to four
  // characters with that dot: A.B.C gives .B.C here, although DosExpandPath makes it A.B.
  const Split rows[] = {
      {"C:\\WORK\\FOO.TXT", "C:\\WORK\\", "FOO", ".TXT"},
      {"C:FOO", "C:", "FOO", ""},
      {"FOO", "", "FOO", ""},
      {"LONGFILENAME.TEXT", "", "LONGFILE", ".TEX"},
      {"C:\\WORK\\", "C:\\WORK\\", "", ""},
      {"A.B.C", "", "A", ".B.C"},
      {"C:\\*.*", "C:\\", "*", ".*"},
      {"C:\\A.B\\C", "C:\\A.B\\", "C", ""},
  };
  for (const Split& r : rows) {
    SplitPath s = dos_->DosSplitPath(r.in);
    EXPECT_EQ(s.dir, r.dir) << r.in;
    EXPECT_EQ(s.name, r.name) << r.in;
    EXPECT_EQ(s.ext, r.ext) << r.in;
  }
}

TEST_F(Paths, ExpandSearchPath) {
  ASSERT_TRUE(dos_->DosSetCurDir("C:\\DOS"));
  // An input that names an existing directory gets \*.* added. edit.com is a file and "nothing"
  // does not exist, so both stay as single names.
  const Row rows[] = {
      {"C:", "C:\\DOS\\*.*"},
      {".", "C:\\DOS\\*.*"},
      {"\\DOS", "C:\\DOS\\*.*"},
      {"\\", "C:\\*.*"},
      {"..", "C:\\*.*"},
      {"*.TXT", "C:\\DOS\\*.TXT"},
      {"edit.com", "C:\\DOS\\EDIT.COM"},
      {"nothing", "C:\\DOS\\NOTHING"},
      {"d:", "D:\\SUB\\*.*"},
      {"d:\\backup", "D:\\BACKUP\\*.*"},
      // Parts that name nothing are kept whole: cut to 8.3 they would vanish and widen
      // the search to the whole directory.
      {"..x", "C:\\DOS\\..X"},
      {"...", "C:\\DOS\\..."},
      {"../x.txt", "C:\\DOS\\../X.TXT"},
      {".\\.x", "C:\\DOS\\.X"},
      {"..x\\edit.com", "C:\\DOS\\..X\\EDIT.COM"},
  };
  for (const Row& r : rows) EXPECT_EQ(ExpandSearchPath(*dos_, r.in), r.out) << r.in;
}

TEST_F(Paths, ExpandSearchPathPastTheLimitIsEmpty) {
  std::string dir = "C:";
  std::string host = c_;
  // The host directories are made level by level beside the DOS path, because the pattern is added
  // to a directory that exists. The last part is shortened so that dir ends exactly at the limit.
  while (dir.size() < MaxPath) {
    size_t length = std::min<size_t>(8, MaxPath - dir.size() - 1);
    dir += "\\" + std::string(length, 'A');
    host += "/" + std::string(length, 'a');
    mkdir(host.c_str(), 0777);
  }
  ASSERT_EQ(dir.size(), MaxPath);
  EXPECT_EQ(dos_->DosGetAttr(dir), AttrDirectory);
  // Adding \*.* would take four more characters, so the result is empty and not a shortened
  // pattern.
  EXPECT_EQ(ExpandSearchPath(*dos_, dir), "");
}

TEST_F(Paths, BuildTargetName) {
  // A lone * as name or extension takes that part from FOO.TXT, while A* is kept as written. An
  // existing directory gets the source's whole name; "bar" is no directory, so it becomes the file
  // name and gains no extension.
  const Row rows[] = {
      {"*.BAK", "C:\\WORK\\FOO.BAK"},
      {"NEW.*", "C:\\WORK\\NEW.TXT"},
      {"*.*", "C:\\WORK\\FOO.TXT"},
      {"..", "C:\\FOO.TXT"},
      {"D:", "D:\\SUB\\FOO.TXT"},
      {"D:\\BACKUP", "D:\\BACKUP\\FOO.TXT"},
      {"d:\\backup\\", "D:\\BACKUP\\FOO.TXT"},
      {"A*.TXT", "C:\\WORK\\A*.TXT"},
      {"\\DOS", "C:\\DOS\\FOO.TXT"},
      {"bar", "C:\\WORK\\BAR"},
      {"*", "C:\\WORK\\FOO"},
  };
  for (const Row& r : rows) EXPECT_EQ(BuildTargetName(*dos_, r.in, "FOO.TXT"), r.out) << r.in;
  // The source has no extension to take, and no dot is left behind.
  EXPECT_EQ(BuildTargetName(*dos_, "NEW.*", "FOO"), "C:\\WORK\\NEW");
  // From a directory below C:\WORK, ".." is C:\WORK itself: the file goes into it.
  ASSERT_TRUE(dos_->DosSetCurDir("\\WORK"));
  mkdir(C("work/deep").c_str(), 0777);
  ASSERT_TRUE(dos_->DosSetCurDir("DEEP"));
  EXPECT_EQ(BuildTargetName(*dos_, "..", "FOO.TXT"), "C:\\WORK\\FOO.TXT");
}

TEST_F(Paths, SearchPathFindsPlainFilesOnly) {
  mkdir(C("bin").c_str(), 0777);
  mkdir(C("bin/tool.exe").c_str(), 0777);  // a directory is passed over
  mkdir(D("tools").c_str(), 0777);
  WriteHostFile(D("tools/tool.exe"), "x");
  EXPECT_EQ(dos_->DosSearchPath("tool.exe", "C:\\BIN;;D:\\TOOLS\\"), "D:\\TOOLS\\TOOL.EXE");
  // foo.txt is not in the list's only directory; it is found because the current directory is
  // searched too.
  EXPECT_EQ(dos_->DosSearchPath("foo.txt", "C:\\BIN"), "C:\\WORK\\FOO.TXT");
  EXPECT_EQ(dos_->DosSearchPath("tool.exe", ""), "");
  EXPECT_EQ(dos_->DosSearchPath("missing", "C:\\BIN;D:\\TOOLS"), "");
}

TEST_F(Paths, HostAndDosPathsMeetThroughTheDriveMap) {
  EXPECT_EQ(dos_->HostPath("C:\\WORK\\FOO.TXT"), C("work/foo.txt"));
  EXPECT_EQ(dos_->HostPath("C:\\WORK\\NEW.TXT"), C("work/NEW.TXT"));  // as given when missing
  // A missing last part still gives a host path, but a missing directory before it, or a drive
  // that is not mapped, gives none.
  EXPECT_EQ(dos_->HostPath("C:\\NOPE\\X"), std::nullopt);
  EXPECT_EQ(dos_->HostPath("Q:\\X"), std::nullopt);
  EXPECT_EQ(dos_->DosPathOfHost(C("work/foo.txt")), "C:\\WORK\\FOO.TXT");
  // The way back resolves ".." first, and a host path below neither drive has no DOS form.
  EXPECT_EQ(dos_->DosPathOfHost(D("sub/../backup")), "D:\\BACKUP");
  EXPECT_EQ(dos_->DosPathOfHost("/proc/self"), std::nullopt);
  EXPECT_EQ(dos_->HostCurrentDir(), C("work"));
}

}  // namespace
}  // namespace kova::dos::testing
