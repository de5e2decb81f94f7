// ENV in its forms (the settings listed, three of them saved, the DOS environment), PATH
// and PROMPT.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "system/two_drives.h"

namespace kova::test {
namespace {

const std::vector<std::string> DefaultListing = {
    "AutoTracking=TRUE",     "CheckBreak=TRUE",       "IconName=color", "Prompt=$p$g",
    "TextColor=192 192 192", "BackgroundColor=0 0 0", "ScreenWidth=80", "ScreenHeight=100",
    "WindowTitle=KOVA",      "HistoryDownKey=24",     "HistoryUpKey=5", "HistorySearchKey=9",
};

TEST(Env, EveryListingFormWritesTheSameTwelveLines) {
  ShellSession sh;
  std::string before = sh.home().Read("kova.ini");
  // SAVE counts only as the word right after KOVA with nothing behind it. With NOW after it or X
  // before it, the line is a plain listing.
  for (const char* line :
       {"ENV", "ENV kova", "env Kova x", "ENV KOVA SAVE NOW", "ENV KOVA X SAVE"}) {
    sh.Run(line);
    EXPECT_EQ(sh.Output(line), DefaultListing) << line;
  }
  EXPECT_EQ(sh.home().Read("kova.ini"), before);  // none of these saves
}

TEST(Env, OtherFirstWordsAreRefused) {
  ShellSession sh;
  // The first word is compared whole and by position: KOVAX is not KOVA, and KOVA in second place
  // does not help.
  RunScript(sh, {
                    {"ENV SAVE", {"Invalid parameter"}},
                    {"ENV KOVAX", {"Invalid parameter"}},
                    {"ENV x KOVA", {"Invalid parameter"}},
                });
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator gives its entries in no fixed order, so the names are sorted to let
  // listings taken before and after a save be compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Env, SaveWritesPromptAndColoursThatAFreshShellReadsBack) {
  ShellSession sh(
      {.settings = {"TextColor=1 2 3", "BackgroundColor=40,50,60", "WindowTitle=Mine"}});
  std::vector<std::string> entriesBefore = Entries(sh.home().path());
  sh.Run("PROMPT [$p]");
  sh.Run("env kova save");
  EXPECT_EQ(Entries(sh.home().path()), entriesBefore);  // replaced whole, nothing left over
  std::vector<std::string> out = sh.Output("env kova save");
  ASSERT_EQ(out.size(), 12u) << Joined(out);  // the listing, and no message
  EXPECT_EQ(out[3], "Prompt=[$p]");
  std::string saved = sh.home().Read("kova.ini");
  // The colour set as 40,50,60 is written back with blanks. WindowTitle and [Drives] are not among
  // the saved values, so finding them shows that the rest of the file survives the save.
  for (const char* line : {"Prompt=[$p]\n", "TextColor=1 2 3\n", "BackgroundColor=40 50 60\n",
                           "WindowTitle=Mine\n", "[Drives]\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
  }
  ShellSession fresh({.rawSettings = saved});
  std::string s = fresh.Ask("settings");
  for (const char* line : {"Prompt=[$p]\n", "TextColor=1 2 3\n", "BackgroundColor=40 50 60\n"}) {
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  }
  // The new shell's first prompt is drawn from the saved template: $p gives C:\, and the brackets
  // around it make five characters.
  EXPECT_EQ(fresh.Dump().rows[0].substr(0, 5), "[C:\\]");
}

TEST(Env, SavedPromptsKeepTheirBlanksAndQuotes) {
  // Reading a settings file trims blanks and drops enclosing quotes, as Windows does, so
  // such prompts are saved quoted and read back exactly.
  for (const std::string& templ : {std::string("  $p$g"), std::string("$p$g "),
                                   std::string("\"$p\""), std::string("a \"b\" c")}) {
    ShellSession sh;
    // One blank separates PROMPT from its template, so the first template here reaches the shell
    // with both of its leading blanks.
    sh.Run("PROMPT " + templ);
    sh.Run("ENV KOVA SAVE");
    ShellSession fresh({.rawSettings = sh.home().Read("kova.ini")});
    // The line breaks on both sides pin the whole line, so a lost trailing blank or an added quote
    // fails the search.
    EXPECT_NE(fresh.Ask("settings").find("\nPrompt=" + templ + "\n"), std::string::npos)
        << templ << "\n"
        << sh.home().Read("kova.ini");
  }
}

TEST(Env, APromptTheFileCannotGiveBackIsNotSavedButTheColoursAre) {
  // 0x81 is no character of the Windows set: UTF-8 holds nothing that reads back as it.
  ShellSession sh({.settings = {"Prompt=[$p]", "TextColor=1 2 3"}});
  sh.Run("COLOR 4 5 6");
  sh.Run("PROMPT \x81$g");
  sh.Run("ENV KOVA SAVE");
  std::vector<std::string> out = sh.Output("ENV KOVA SAVE");
  // Twelve rows of listing and one message: only the prompt fails. The file keeps its earlier [$p]
  // while the new text colour is written.
  ASSERT_EQ(out.size(), 13u) << Joined(out);
  EXPECT_EQ(out[12], "Unable to save Prompt string");
  std::string saved = sh.home().Read("kova.ini");
  for (const char* line : {"Prompt=[$p]\n", "TextColor=4 5 6\n", "BackgroundColor=0 0 0\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
  }
}

TEST(Env, SaveCreatesAMissingSettingsFile) {
  ShellSession sh({.noSettingsFile = true});
  sh.Run("PROMPT $n$g");
  sh.Run("ENV KOVA SAVE");
  EXPECT_EQ(sh.Output("ENV KOVA SAVE").size(), 12u);
  // A file made from nothing holds the section name and the three saved values, not the other
  // settings of the listing.
  EXPECT_EQ(sh.home().Read("kova.ini"),
            "[KOVA]\nPrompt=$n$g\nTextColor=192 192 192\nBackgroundColor=0 0 0\n");
}

// Whatever stops the write, the three messages follow the listing and the file, and the
// directory around it, stay as they were.
TEST(Env, SaveThatCannotWriteGivesThreeMessagesAndChangesNothing) {
  const std::vector<std::string> failures = {"Unable to save Prompt string",
                                             "Unable to save TextColor string",
                                             "Unable to save BackGroundColor string"};
  for (bool lockDirectory : {false, true}) {
    ShellSession sh;
    const std::string home = sh.home().path();
    const std::string file = sh.home() / "kova.ini";
    std::string before = sh.home().Read("kova.ini");
    std::vector<std::string> entriesBefore = Entries(home);
    // One pass locks the file, the other its directory. On POSIX a read-only file can still be
    // replaced by a rename if its directory is writable, so the first pass also requires the save
    // to respect the file's own mode.
    chmod((lockDirectory ? home : file).c_str(), lockDirectory ? 0555 : 0444);
    // The prompt has to differ from the saved one, or a save that did go through could leave the
    // file looking untouched.
    sh.Run("PROMPT $n$g");
    sh.Run("ENV KOVA SAVE");
    std::vector<std::string> out = sh.Output("ENV KOVA SAVE");
    ASSERT_EQ(out.size(), 15u) << Joined(out);
    EXPECT_EQ(std::vector<std::string>(out.begin() + 12, out.end()), failures);
    // Both modes are restored whichever was locked, since a directory without write permission
    // would also keep its entries from being removed.
    chmod(home.c_str(), 0755);
    chmod(file.c_str(), 0644);
    EXPECT_EQ(sh.home().Read("kova.ini"), before);
    EXPECT_EQ(Entries(home), entriesBefore);  // no temporary file left behind
  }
}

TEST(Env, DosListsTheEnvironmentBlockInItsOrder) {
  TwoDrives drives;
  // Of the three host directories, the first is the root of D and shows as D:\, the last shows as
  // C:\WORK, and the middle one lies on no drive and is dropped.
  const std::string hostPath = drives.d.path() + ":/not/on/a/drive:" + drives.c.path() + "/work";
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {{{"PATH", hostPath}, {"COMSPEC", "C:\\COMMAND.COM"}},
       {"PATH=D:\\;C:\\WORK", "COMSPEC=C:\\COMMAND.COM"}},
      {{{"COMSPEC", "C:\\COMMAND.COM"}, {"PATH", hostPath}},
       {"COMSPEC=C:\\COMMAND.COM", "PATH=D:\\;C:\\WORK"}},
  };
  for (const Case& c : cases) {
    SessionOptions o = drives.Options();
    o.env = c.env;
    ShellSession sh(o);
    sh.Run("ENV dos extra words");
    EXPECT_EQ(sh.Output("ENV dos extra words"), c.out);
    sh.Run("PATH");
    EXPECT_EQ(sh.Output("PATH"), std::vector<std::string>{"PATH=D:\\;C:\\WORK"});
  }
}

TEST(Path, WithNoPathVariableShowsItEmpty) {
  SessionOptions o;
  o.env = {{"HOME", "/root"}};
  ShellSession sh(o);
  // The word after PATH is ignored: it neither sets the variable nor gives an error.
  RunScript(sh, {{"PATH", {"PATH="}}, {"path anything", {"PATH="}}});
}

// Nothing is written: the next prompt, made from the new template, follows at once.
TEST(Prompt, TakesTheRestOfTheLineAsTyped) {
  struct Case {
    std::string line;
    std::string templ;
    std::string nextRow;  // the row after the typed line
  };
  // Only the first blank after PROMPT is dropped, so two blanks leave one in the template.
  // Trailing blanks are kept too, as "a  b  " shows, but a line with nothing except blanks gives
  // the default $p$g.
  const Case cases[] = {
      {"PROMPT $n$g", "$n$g", "C>"},       {"PROMPT  $p$g", " $p$g", " C:\\>"},
      {"prompt a  b  ", "a  b  ", "a  b"}, {"PROMPT", "$p$g", "C:\\>"},
      {"PROMPT   ", "$p$g", "C:\\>"},
  };
  for (const Case& c : cases) {
    // Starting from "old>" makes the reset visible: a bare PROMPT that did nothing would show old>
    // again instead of C:\>.
    ShellSession sh({.settings = {"Prompt=old>"}});
    Picture p = sh.Run(c.line);
    EXPECT_EQ(p.rows[1], c.nextRow) << c.line;
    std::string s = sh.Ask("settings");
    EXPECT_NE(s.find("\nPrompt=" + c.templ + "\n"), std::string::npos) << c.line << "\n" << s;
  }
}

}  // namespace
}  // namespace kova::test
