// PROFILE: one section of a settings file found in the current directory or along PATH,
// the messages for a missing file or section, the key list cut at 255 bytes, and files
// that are no settings files at all (binary, huge, a directory, a pipe).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "system/two_drives.h"

namespace kova::test {
namespace {

// Drive D on PATH holds WIN.INI and SYSTEM.INI; the shell starts in C:\WORK.
struct ProfileDrives : TwoDrives {
  ProfileDrives() {
    d.Write("win.ini",
            "[windows]\nload=\n\n[Extensions]\ntxt=notepad.exe ^.txt\n; note\nwri = write.exe "
            "^.wri \n[Empty]\n; only a comment\n");
    d.Write("system.ini", "[boot]\nshell=progman.exe\n[Windows]\nkey=value\n");
    d.Write("accent.ini", "[caf\xe9]\nk=v\n");  // cp1252 bytes, as the shell types them
  }
  SessionOptions WithPath() const {
    SessionOptions o = Options();
    o.env = {{"PATH", c.path() + "/nosuch:" + d.path()}};
    return o;
  }
};

struct ProfileCase {
  std::string line;
  std::vector<std::string> out;
};

void RunProfileCases(const ProfileDrives& drives, const std::vector<ProfileCase>& cases) {
  ShellSession sh(drives.WithPath());
  for (const ProfileCase& c : cases) {
    RunLine(sh, c.line);
    EXPECT_EQ(sh.Output(c.line), c.out) << c.line << "\n" << Joined(sh.Output(c.line));
  }
}

TEST(Profile, ListsASectionOfAFileFoundAlongPath) {
  ProfileDrives drives;
  RunProfileCases(
      drives, {
                  {"PROFILE", {"Invalid number of parameters"}},
                  {"PROFILE Extensions",
                   {"Scanning D:\\WIN.INI for [EXTENSIONS]", "[EXTENSIONS]",
                    "txt=notepad.exe ^.txt", "wri=write.exe ^.wri"}},
                  {"profile windows system.ini extra",
                   {"Scanning D:\\SYSTEM.INI for [WINDOWS]", "[WINDOWS]", "key=value"}},
                  {"PROFILE windows", {"Scanning D:\\WIN.INI for [WINDOWS]", "[WINDOWS]", "load="}},
                  {"PROFILE nosuch", {"Scanning D:\\WIN.INI for [NOSUCH]", "Section not found"}},
                  {"PROFILE empty", {"Scanning D:\\WIN.INI for [EMPTY]", "Section not found"}},
                  {"PROFILE x nofile.ini", {"NOFILE.INI not found"}},
                  {"PROFILE x c:\\nodir\\f.ini", {"C:\\NODIR\\F.INI not found"}},
              });
}

TEST(Profile, TheSectionIsShownInCapitalsButLookedUpAsTyped) {
  ProfileDrives drives;
  ShellSession sh(drives.WithPath());
  sh.Run("PROFILE caf\xe9 accent.ini");  // typed keys are cp1252; the screen reads as UTF-8
  EXPECT_EQ(sh.Output("accent.ini"),
            (std::vector<std::string>{"Scanning D:\\ACCENT.INI for [CAF\xc3\x89]", "[CAF\xc3\x89]",
                                      "k=v"}));
}

TEST(Profile, TheCurrentDirectoryComesBeforePath) {
  ProfileDrives drives;
  drives.c.Write("work/win.ini", "[Extensions]\nbat=here\n");
  RunProfileCases(drives,
                  {{"PROFILE extensions",
                    {"Scanning C:\\WORK\\WIN.INI for [EXTENSIONS]", "[EXTENSIONS]", "bat=here"}}});
}

TEST(Profile, UnnamedWinIniIsTheOneTheLauncherUses) {
  ProfileDrives drives;
  SessionOptions o = drives.WithPath();
  o.winIni = "[Extensions]\ntxt=more ^.txt\n";
  ShellSession sh(o);
  // Beside the executable, on no drive: shown by its host path.
  RunLine(sh, "PROFILE Extensions");
  EXPECT_EQ(sh.Output("PROFILE Extensions"),
            (std::vector<std::string>{"Scanning " + sh.home().path() + "/win.ini for [EXTENSIONS]",
                                      "[EXTENSIONS]", "txt=more ^.txt"}));
  // Named, WIN.INI is searched for as any other file.
  RunLine(sh, "PROFILE Extensions win.ini");
  std::vector<std::string> rows = sh.Output("PROFILE Extensions win.ini");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "Scanning D:\\WIN.INI for [EXTENSIONS]");
}

TEST(Profile, TheKeyListIsCutAt255BytesAndValuesAt255) {
  ProfileDrives drives;
  // Six bytes per name with its NUL: 42 whole names, then the first two letters of the next.
  std::string ini = "[many]\n";
  std::vector<std::string> expect = {"Scanning D:\\MANY.INI for [MANY]", "[MANY]"};
  for (int i = 0; i < 60; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "Key%02d", i);
    ini += std::string(name) + "=v" + std::to_string(i) + "\n";
    if (i < 42) expect.push_back(std::string(name) + "=v" + std::to_string(i));
  }
  expect.push_back("Ke=");  // a cut name that names no key
  ini += "[long]\nk=" + std::string(300, 'v') + "\n";
  drives.d.Write("many.ini", ini);
  RunProfileCases(drives, {{"PROFILE many many.ini", expect}});
  // A value longer than 255 characters shows its first 255, wrapped over the rows.
  ShellSession sh(drives.WithPath());
  sh.Run("PROFILE long many.ini");
  std::vector<std::string> out = sh.Output("PROFILE long many.ini");
  ASSERT_GE(out.size(), 3u);
  std::string joined;
  for (size_t i = 2; i < out.size(); ++i) joined += out[i];
  EXPECT_EQ(joined, "k=" + std::string(255, 'v'));
}

TEST(Profile, FilesThatAreNoSettingsFilesAnswerAndNeverHang) {
  ProfileDrives drives;
  std::string binary;
  for (int round = 0; round < 8; ++round) {
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b == '[' ? 0 : b);
  }
  drives.d.Write("binary.dat", binary);
  // A section at the start of a file far larger than any settings file.
  std::string huge = "[big]\n";
  for (int i = 0; i < 20; ++i) huge += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  huge += std::string(20u << 20, ';');
  drives.d.Write("huge.ini", huge);
  drives.d.MakeDir("dir.ini");
  ASSERT_EQ(mkfifo((drives.d / "fifo.ini").c_str(), 0644), 0);
  ShellSession sh(drives.WithPath());
  RunScript(sh, {
                    {"PROFILE x D:\\BINARY.DAT",
                     {"Scanning D:\\BINARY.DAT for [X]", "Section not found"}},
                    {"PROFILE x dir.ini", {"DIR.INI not found"}},
                    {"PROFILE x d:\\fifo.ini", {"D:\\FIFO.INI not found"}},
                });
  sh.Run("PROFILE big huge.ini");
  std::vector<std::string> out = sh.Output("PROFILE big huge.ini");
  ASSERT_EQ(out.size(), 22u) << Joined(out);
  EXPECT_EQ(out[0], "Scanning D:\\HUGE.INI for [BIG]");
  EXPECT_EQ(out[2], "k0=0");
  EXPECT_EQ(out[21], "k19=19");
}

}  // namespace
}  // namespace kova::test
