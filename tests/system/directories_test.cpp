// CD in its forms, CDD, MD, RD and the drive switch, on two temporary drives and an absent
// one: what each writes, and which drive and directories are current afterwards.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/local_shell.h"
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

// The user the unsearchable-directory test acts as when the tests run as root, who may
// search any directory.
constexpr uid_t OtherUser = 65534;
constexpr int NoOtherUser = 77;  // the child's exit code when it could not become that user

// Runs body in a child process that is not root (root becomes OtherUser there) and gives
// what body reported; nothing when no such child could be made.
std::optional<std::string> InChildNotRoot(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const bool root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(out[0]);
    if (root && (setgroups(0, nullptr) != 0 || setgid(OtherUser) != 0 || setuid(OtherUser) != 0 ||
                 geteuid() == 0)) {
      _exit(NoOtherUser);
    }
    const std::string report = body();
    size_t at = 0;
    while (at < report.size()) {
      const ssize_t n = write(out[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == NoOtherUser) return std::nullopt;
  return report;
}

// A directory this user may not search is refused as a missing one is: the shell stays
// where it was, with CD's own message; one that may be searched but not read is entered.
TEST(Cd, RefusesADirectoryItMayNotSearch) {
  TwoDrives drives;
  for (const char* dir : {"work/locked", "work/locked-folder", "work/passonly"}) {
    drives.c.MakeDir(dir);
  }
  drives.d.MakeDir("shut");
  if (geteuid() == 0) {
    for (const TempDir* t : {&drives.c, &drives.d}) {
      ASSERT_EQ(lchown(t->path().c_str(), OtherUser, OtherUser), 0);
      for (const auto& e : std::filesystem::recursive_directory_iterator(t->path())) {
        ASSERT_EQ(lchown(e.path().c_str(), OtherUser, OtherUser), 0);
      }
    }
  }
  for (const char* dir : {"work/locked", "work/locked-folder"}) {
    ASSERT_EQ(chmod((drives.c / dir).c_str(), 0600), 0);
  }
  ASSERT_EQ(chmod((drives.d / "shut").c_str(), 0600), 0);
  ASSERT_EQ(chmod((drives.c / "work/passonly").c_str(), 0100), 0);
  struct Step {
    std::string line;
    std::vector<std::string> out;
    std::string current;  // what CD writes afterwards
  };
  const std::vector<Step> steps = {
      {"CD LOCKED", {InvalidDirectory}, "C:\\WORK"},
      {"CD C:\\WORK\\LOCKED", {InvalidDirectory}, "C:\\WORK"},
      {"CDD LOCKED", {InvalidDirectory}, "C:\\WORK"},
      {"CD D:\\DATA", {}, "C:\\WORK"},
      {"CD D:\\SHUT", {InvalidDirectory}, "C:\\WORK"},
      {"CD D:", {"D:\\DATA"}, "C:\\WORK"},
      {"CDD D:\\SHUT", {InvalidDirectory}, "D:\\DATA"},
      {"C:", {}, "C:\\WORK"},
      {"CD PASSONLY", {}, "C:\\WORK\\PASSONLY"},
      {"CD..", {}, "C:\\WORK"},
  };
  std::optional<std::string> report = InChildNotRoot([&] {
    LocalShell local(drives.c.path());
    std::vector<dos::Drive> map = {{'C', drives.c.path(), ""}, {'D', drives.d.path(), ""}};
    local.sh.dos = std::make_unique<dos::Dos>(map, drives.c / "work");
    std::string failures;
    auto check = [&](const std::string& line, const std::vector<std::string>& want) {
      const std::vector<std::string> got = local.Run(line);
      if (got != want) failures += line + " wrote:\n" + Joined(got) + "\n";
    };
    for (const Step& s : steps) {
      check(s.line, s.out);
      check("CD", {s.current});
    }
    // The same with long names, which name the host entry.
    local.sh.settings.Extensions = true;
    local.sh.dos->SetLongNames(true);
    check("CD locked-folder", {InvalidDirectory});
    check("CD", {"C:\\WORK"});
    return failures;
  });
  if (!report) GTEST_SKIP() << "no child process could act as a user other than root";
  EXPECT_EQ(*report, "");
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
