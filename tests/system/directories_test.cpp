// CD in its forms, CDD, MD, RD and the drive switch, on two temporary drives and an absent
// one: what each writes, and which drive and directories are current afterwards.
#include <gtest/gtest.h>

#include "system/two_drives.h"

namespace kova::test {
namespace {

// Types directory commands into a shell over two temporary drives and compares the rows written,
// then the state left behind. In the table tests RunDirCases gives each DirCase new drives and a
// new shell, types its `before` lines and the line under test, and then asks for the current
// directory. No case therefore sees another's changes, and each starts in C:\WORK with D at its
// root. The make and remove test instead runs its scripts on one shell, where later steps depend
// on earlier ones.
struct DirCase {
  std::vector<std::string> before;  // lines typed first (their output is not checked)
  std::string line;
  std::vector<std::string> out;
  std::string current;  // the current directory of the current drive afterwards
  std::string dDir;     // the current directory of D afterwards ("" not checked)
};

void RunDirCases(const std::vector<DirCase>& cases) {
  for (const DirCase& c : cases) {
    TwoDrives drives;
    ShellSession sh(drives.Options());
    for (const std::string& b : c.before) sh.Run(b);
    sh.Run(c.line);
    EXPECT_EQ(sh.Output(c.line), c.out) << c.line << "\n" << Joined(sh.Output(c.line));
    EXPECT_EQ(sh.Ask("cwd"), c.current + "\n") << c.line;
    if (!c.dDir.empty()) {
      // CD with a bare drive shows that drive's directory without selecting it, so D can be asked
      // about from C. It comes last because it is a typed command itself.
      sh.Run("CD D:");
      EXPECT_EQ(sh.Output("CD D:"), std::vector<std::string>{c.dDir}) << c.line;
    }
  }
}

const char* const InvalidDirectory = "Invalid directory";
const char* const ParameterCount = "Invalid number of parameters";

TEST(Cd, ShowsAndChangesDirectoriesButNeverTheDrive) {
  RunDirCases({
      {{}, "CD", {"C:\\WORK"}, "C:\\WORK", "D:\\"},
      {{}, "chdir", {"C:\\WORK"}, "C:\\WORK", ""},
      {{"CD D:\\DATA"}, "CD D:", {"D:\\DATA"}, "C:\\WORK", "D:\\DATA"},
      {{"CD D:\\DATA"}, "CD d:", {"D:\\DATA"}, "C:\\WORK", ""},
      {{"CD D:\\DATA"}, "CD D:\\", {}, "C:\\WORK", "D:\\"},
      {{"CD D:\\DATA"}, "CD D:\\NOSUCH", {InvalidDirectory}, "C:\\WORK", "D:\\DATA"},
      {{}, "CD D:DATA", {}, "C:\\WORK", "D:\\DATA"},
      {{}, "CD \\NOSUCH", {InvalidDirectory}, "C:\\WORK", ""},
      {{}, "CD NOSUCH", {InvalidDirectory}, "C:\\WORK", ""},
      {{}, "CD SUB", {}, "C:\\WORK\\SUB", ""},
      {{}, "CD C:\\WORK\\SUB", {}, "C:\\WORK\\SUB", ""},
      {{}, "CD SUB EXTRA", {ParameterCount}, "C:\\WORK", ""},
      {{}, "CD Q:", {"Q:\\"}, "C:\\WORK", ""},
      {{}, "CD Q:\\", {InvalidDirectory}, "C:\\WORK", ""},
      {{}, "CD 1:", {"1:\\"}, "C:\\WORK", ""},
  });
}

TEST(Cd, OneWordFormsAreSilentEvenWhenTheyFail) {
  RunDirCases({
      {{"CD SUB"}, "CD\\", {}, "C:\\", ""},
      {{"CD SUB"}, "chdir\\ x y", {}, "C:\\", ""},
      {{"CD SUB"}, "cd..", {}, "C:\\WORK", ""},
      {{"CD SUB"}, "CHDIR.. anything", {}, "C:\\WORK", ""},
      {{"CD\\"}, "CD..", {}, "C:\\", ""},
      {{}, "CD.", {}, "C:\\WORK", ""},
      {{}, "CHDIR. x", {}, "C:\\WORK", ""},
      {{"D:", "CD\\"}, "CD..", {}, "D:\\", ""},
  });
}

TEST(Cdd, ChangesDriveAndDirectoryAndKeepsAFailedDrive) {
  RunDirCases({
      {{}, "CDD D:\\DATA", {}, "D:\\DATA", ""},
      {{}, "CDD D:\\NOSUCH", {InvalidDirectory}, "D:\\", ""},
      {{"CD D:\\DATA"}, "CDD D:", {}, "D:\\DATA", ""},
      {{}, "CDD SUB", {}, "C:\\WORK\\SUB", ""},
      {{}, "CDD Q:", {InvalidDirectory}, "C:\\WORK", ""},
      {{}, "CDD", {ParameterCount}, "C:\\WORK", ""},
      {{}, "CDD D: SUB", {ParameterCount}, "C:\\WORK", ""},
  });
}

TEST(DriveSwitch, SelectsAnExistingDriveAtItsOwnDirectory) {
  RunDirCases({
      {{"CD D:\\DATA"}, "D:", {}, "D:\\DATA", ""},
      {{"CD D:\\DATA"}, "d: SOMETHING", {}, "D:\\DATA", ""},
      {{}, "Q:", {"Invalid drive specification"}, "C:\\WORK", ""},
      {{"D:"}, "c:", {}, "C:\\WORK", ""},
  });
}

TEST(MdRd, MakeAndRemoveDirectories) {
  TwoDrives drives;
  drives.c.Write("work/full/file.txt", "x");
  ShellSession sh(drives.Options());
  const std::vector<std::string> removeFailed = {"Invalid path, not directory,",
                                                 "or directory not empty"};
  // The order matters: the second MD NEW fails because the first one made the directory, and RD
  // FULL fails because of the file written above.
  RunScript(sh, {
                    {"MD NEW", {}},
                    {"MD NEW", {"Unable to create directory"}},
                    {"MKDIR D:\\NEW2", {}},
                    {"MD Q:\\NEW", {"Unable to create directory"}},
                    {"MD", {ParameterCount}},
                    {"MKDIR A B", {ParameterCount}},
                    {"RD FULL", removeFailed},
                    {"RD MISSING", removeFailed},
                    {"RD", {ParameterCount}},
                    {"RMDIR A B", {ParameterCount}},
                });
  EXPECT_TRUE(drives.c.Exists("work/new"));
  EXPECT_TRUE(drives.d.Exists("new2"));
  EXPECT_TRUE(drives.c.Exists("work/full/file.txt"));
  // NEW and NEW2 exist only because of the first script, so the checks that they were made have to
  // come before this one.
  RunScript(sh, {{"RD NEW", {}}, {"rmdir D:\\NEW2", {}}});
  EXPECT_FALSE(drives.c.Exists("work/new"));
  EXPECT_FALSE(drives.d.Exists("new2"));
}

}  // namespace
}  // namespace kova::test
