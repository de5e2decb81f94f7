// The settings file and prompt expansion.
#include <gtest/gtest.h>

#include "support/shell_session.h"

namespace kova::test {
namespace {

// A fresh shell is started for each call and ended on return, so no case sees the settings of
// another.
std::string SettingsOf(const std::vector<std::string>& lines) {
  ShellSession sh({.settings = lines});
  return sh.Ask("settings");
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Compared as one string, so the order of the names and the last newline count; Ask cuts off the
// closing end line but leaves that newline in place.
const char Defaults[] =
    "AutoTracking=TRUE\nCheckBreak=TRUE\nIconName=color\nPrompt=$p$g\n"
    "TextColor=192 192 192\nBackgroundColor=0 0 0\nScreenWidth=80\nScreenHeight=100\n"
    "WindowTitle=KOVA\nHistoryDownKey=24\nHistoryUpKey=5\nHistorySearchKey=9\n";

TEST(Settings, NoFileGivesEveryDefault) {
  ShellSession sh({.noSettingsFile = true});
  EXPECT_EQ(sh.Ask("settings"), Defaults);
  Picture p = sh.Dump();
  EXPECT_EQ(p.title, "KOVA");
  EXPECT_EQ(p.vbarMax, 75);  // 100 rows, 25 visible
  EXPECT_EQ(sh.Colours()[0].substr(0, 14), "c0c0c0/000000*");
}

TEST(Settings, ValuesAsTheShellReadsThem) {
  struct Case {
    std::string line;
    std::string expect;
  };
  // Switches turn off for FALSE in either case of letters, while NO, 0 and an empty value leave
  // them TRUE. A colour part that is missing or not a number reads as 0, and 70000 wraps at 16
  // bits to 70000 - 65536 = 4464. Text limits count characters, not bytes: 79 two-byte letters
  // take 158 bytes in the reply.
  const Case cases[] = {
      {"AutoTracking=false", "AutoTracking=FALSE"},
      {"AutoTracking=FALSE", "AutoTracking=FALSE"},
      {"AutoTracking=NO", "AutoTracking=TRUE"},
      {"AutoTracking=0", "AutoTracking=TRUE"},
      {"AutoTracking=", "AutoTracking=TRUE"},
      {"ScreenWidth=0", "ScreenWidth=80"},
      {"ScreenWidth=132", "ScreenWidth=132"},
      {"HistoryUpKey=261", "HistoryUpKey=5"},
      {"TextColor=255,255,0", "TextColor=255 255 0"},
      {"TextColor=0 128", "TextColor=0 128 0"},
      {"TextColor=red", "TextColor=0 0 0"},
      {"TextColor=70000 1 2", "TextColor=4464 1 2"},
      {"WindowTitle=" + std::string(100, 't'), "WindowTitle=" + std::string(79, 't')},
      {"Prompt=" + std::string(300, 'p'), "Prompt=" + std::string(255, 'p')},
      {"WindowTitle=" + Repeated("\xc3\xa9", 200), "WindowTitle=" + Repeated("\xc3\xa9", 79)},
      {"Prompt=" + Repeated("\xe2\x82\xac", 400), "Prompt=" + Repeated("\xe2\x82\xac", 255)},
  };
  for (const auto& c : cases) {
    std::string s = SettingsOf({c.line});
    // The newline belongs to the search: without it a title kept at 80 letters would still contain
    // the expected 79 and pass.
    EXPECT_NE(s.find(c.expect + "\n"), std::string::npos) << c.line << "\n" << s;
  }
}

TEST(Settings, ScreenSizesThatDoNotFitAreLimited) {
  std::string s = SettingsOf({"ScreenWidth=1000", "ScreenHeight=1000"});
  // The width is kept and the height gives way: 65 rows of 1000 make 65000 cells, and one more row
  // would make 66000, past the 16-bit range.
  EXPECT_NE(s.find("ScreenWidth=1000\n"), std::string::npos);
  EXPECT_NE(s.find("ScreenHeight=65\n"), std::string::npos);
  s = SettingsOf({"ScreenWidth=-5", "ScreenHeight=40000"});
  EXPECT_NE(s.find("ScreenWidth=80\n"), std::string::npos);
  EXPECT_NE(s.find("ScreenHeight=100\n"), std::string::npos);
}

TEST(Settings, GarbageGivesDefaultsForWhatCannotBeRead) {
  // The zero byte is added as a string of its own, because a literal converted to std::string
  // would end at it and lose the rest.
  std::string garbage = std::string("\x01\x02[KOVA\n=novalue\n[KOVA]\nPrompt=$n$g\n\xff\xfe") +
                        std::string(1, '\0') + "junk\n" + std::string(10000, 'z') +
                        "\n[KOVA]\nPrompt=second\nTextColor\n";
  ShellSession sh({.rawSettings = garbage});
  std::string s = sh.Ask("settings");
  EXPECT_NE(s.find("TextColor=192 192 192\n"), std::string::npos) << s;
  // $n$g from the first complete [KOVA] section shows as C>, so the later Prompt=second does not
  // replace it.
  EXPECT_EQ(sh.Dump().rows[0].substr(0, 2), "C>");
}

TEST(Settings, TheWindowTakesItsSizeAndSwitches) {
  ShellSession sh({.settings = {"ScreenWidth=40", "ScreenHeight=30", "CheckBreak=FALSE"}});
  Picture p = sh.Dump();
  // 30 rows less the 25 visible ones leave 5 to scroll.
  EXPECT_EQ(p.vbarMax, 5);
  EXPECT_EQ(p.hbarMax, 1);  // the whole width fits: the range is never below 0 to 1
  EXPECT_FALSE(p.closeEnabled);
}

TEST(Settings, TextIsReadAsTheHostWritesIt) {
  // The host keeps the file in UTF-8; the shell shows the same letters.
  ShellSession sh({.settings = {"Prompt=\xc3\xa9$g", "WindowTitle=K\xc3\xb6va"}});
  EXPECT_EQ(sh.Dump().rows[0], "\xc3\xa9>");
  EXPECT_EQ(sh.Dump().title, "K\xc3\xb6va");
  sh.Run("PROMPT \xe0$g");  // typed in the shell's own character set
  sh.Run("ENV KOVA SAVE");
  // Run has waited for the picture by now, so the save is done before the file is read. The single
  // typed byte e0 comes back as the two bytes c3 a0.
  EXPECT_NE(sh.home().Read("kova.ini").find("Prompt=\xc3\xa0$g\n"), std::string::npos);
}

TEST(Settings, WinIniLiesBesideTheExecutableWhateverItsDirectoryIsCalled) {
  // The settings file is named at the path's first full stop; WIN.INI keeps its own name.
  TempDir c;
  // The path home/apps.old/kova cut at its first full stop gives home/apps, hence apps.ini in the
  // home, while WIN.INI stays inside apps.old.
  ShellSession sh({.noSettingsFile = true,
                   .cwd = c.path(),
                   .exeIn = "apps.old",
                   .homeFiles = {{"apps.ini", "[Drives]\nC=" + c.path() + "\n"},
                                 {"apps.old/WIN.INI", "[Extensions]\ntxt=viewer ^.txt\n"}}});
  sh.Run("README.TXT");
  std::vector<std::string> out = sh.Output("README.TXT");
  ASSERT_FALSE(out.empty());
  // The ^ stands for the typed name without its extension; the lower-case .txt comes from the
  // rule, not from what was typed.
  EXPECT_EQ(out[0], "viewer README.txt");
}

TEST(Prompt, Templates) {
  struct Case {
    std::string templ;
    std::vector<std::string> rows;  // the first rows after start-up
  };
  // The date and time rows rest on the fixed clock that SessionOptions sets by default. $h takes
  // back the character before it, an unknown letter such as x or X prints as itself, and a lone $
  // at the end vanishes.
  const Case cases[] = {
      {"$p$g", {"C:\\WORK>"}},
      {"$n$g", {"C>"}},
      {"$P$_$G", {"C:\\WORK", ">"}},
      {"$p$h$g", {"C:\\WOR>"}},
      {"$d", {"Thu 03-07-1991"}},
      {"$t", {"09:05:03.07"}},
      {"$x$X$$", {"xX$"}},
      {"ab$", {"ab"}},
      {"$k|$v|$w", {"KOVA Version 1.00|DOS Version 5.0|Windows Version 3.10"}},
      {"$q$l$b$e.", {"=<|."}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.MakeDir("work");
    ShellSession sh(
        {.settings = {"Prompt=" + c.templ}, .drives = {{'C', dir.path()}}, .cwd = dir / "work"});
    Picture p = sh.Dump();
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(p.rows[i], c.rows[i]) << c.templ;
  }
}

TEST(Prompt, ExpansionsPast255CharactersAreCut) {
  std::string templ(20, 'a');
  for (int i = 0; i < 100; ++i) templ += "$p";  // 20 + 300 characters once expanded
  // The template is 20 + 200 = 220 characters long, under the 255 kept for a setting, so the cut
  // seen here comes from the expansion, where $p becomes the three characters C:\.
  ShellSession sh({.settings = {"Prompt=" + templ}});
  std::vector<std::string> rows = sh.Screen();
  // On 80 columns the 255 characters fill three rows and 15 cells of the fourth.
  EXPECT_EQ(rows[0].size() + rows[1].size() + rows[2].size() + rows[3].size(), 255u);
  EXPECT_EQ(rows[4], "");
  EXPECT_TRUE(sh.Running());
}

}  // namespace
}  // namespace kova::test
