// Splitting lines into words and the order in which the command word is tried.
#include <gtest/gtest.h>

#include "support/shell_session.h"

namespace kova::test {
namespace {

const char* const CommandList[] = {
    "?          ABOUT      ATTRIB     CD/CHDIR   CDD        CLS",
    "COLOR      COPY       DATE       DEL/ERASE  DIR        DISK",
    "ENV        EXIT       HELP       MD/MKDIR   MEMORY     MOVE",
    "PATH       PROFILE    PROMPT     RD/RMDIR   REN/RENAME TIME",
    "TYPE       VER        VERIFY     VOL",
};

TEST(Dispatch, QuestionMarkListsTheCommandsWhateverFollows) {
  for (const char* line : {"?", "? FOO"}) {
    ShellSession sh;
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    ASSERT_EQ(out.size(), 5u) << Joined(out);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], CommandList[i]);
  }
}

TEST(Dispatch, CommandWordsIgnoreTheCaseOfLetters) {
  for (const char* line : {"about", "ABOUT", "About", "aBoUt x y"}) {
    ShellSession sh;
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    ASSERT_EQ(out.size(), 3u) << line;
    EXPECT_EQ(out[0], "KOVA Version 1.00");
  }
}

TEST(Dispatch, WordsAndTheRawLine) {
  struct Case {
    std::string line;
    std::string words;  // ArgCount then each word
  };
  const Case cases[] = {
      {"DIR    *.TXT   ", "2\n|DIR\n|*.TXT\n"},
      {" DIR", "2\n|\n|DIR\n"},
      {"", "1\n|\n"},
      {"VER  b c", "3\n|VER\n|b\n|c\n"},
  };
  for (const auto& c : cases) {
    ShellSession sh;
    sh.Run(c.line);
    std::string w = sh.Ask("words");
    EXPECT_EQ(w.substr(0, w.find("raw|")), c.words) << "'" << c.line << "'";
    EXPECT_NE(w.find("raw|" + c.line + "\n"), std::string::npos) << c.line;
  }
}

TEST(Dispatch, ALineOfMoreThanAHundredWordsIsSafe) {
  ShellSession sh;
  std::string line;
  for (int i = 0; i < 120; ++i) line += (i ? " " : "") + std::string(1, 'a' + i % 26);
  for (size_t at = 0; at < line.size(); at += 60) sh.Type(line.substr(at, 60));
  sh.Type("\r");
  std::string w = sh.Ask("words");
  EXPECT_EQ(w.substr(0, w.find('\n')), "100");
  EXPECT_TRUE(sh.Running());
}

TEST(Dispatch, LeadingSpaceDoesNothingButIsKeptInTheHistory) {
  ShellSession sh;
  Picture p = sh.Run(" ABOUT");
  EXPECT_EQ(p.rows[1], "C:\\>");
  EXPECT_NE(sh.Ask("history").find("| ABOUT\n"), std::string::npos);
}

TEST(Dispatch, WhatReachesTheLauncher) {
  // Words that are no command, no drive switch and not EXIT go to the program launcher,
  // which echoes the command it builds and reports the outcome.
  struct Case {
    const char* line;
    const char* command;
    const char* outcome;
  };
  const Case cases[] = {
      {"AB:", "AB:.exe", nullptr},
      {"A:\\", "A:\\.exe", "Invalid drive specification"},
      {"1:", "1:.exe", "Invalid drive specification"},
      {"EXIT.EXE", nullptr, "Bad command or file name"},  // no association for exe
      {"CD\\DOS", "CD\\DOS.exe", nullptr},
      {"nosuchprogram", "nosuchpr.exe", "Bad command or file name"},
  };
  for (const auto& c : cases) {
    ShellSession sh;
    sh.Run(c.line);
    std::vector<std::string> out = sh.Output(c.line);
    ASSERT_FALSE(out.empty()) << c.line;
    if (c.outcome) {
      EXPECT_EQ(out.back(), c.outcome) << c.line;
    }
    if (c.command) {
      EXPECT_EQ(out.front(), c.command) << c.line;
    } else {
      EXPECT_EQ(out.size(), 1u) << c.line;
    }
  }
}

TEST(Dispatch, OneWordCdFormsAreWholeCommandWords) {
  TempDir c;
  c.MakeDir("work/sub");
  ShellSession sh({.drives = {{'C', c.path()}}, .cwd = c / "work/sub"});
  Picture p = sh.Run("CD..");  // the one-word form: silent, to the parent
  EXPECT_EQ(p.rows[1], "C:\\WORK>");
  p = sh.Run("CD ..");  // CD with the argument ".."
  EXPECT_EQ(p.rows[2], "C:\\>");
  p = sh.Run("cd\\work");  // no command word: the launcher gets it
  EXPECT_EQ(p.rows[3], "cd\\work.exe");
}

TEST(Dispatch, DriveSwitchBeforeExit) {
  TempDir d;
  ShellSession sh({.drives = {{'D', d.path()}}});
  Picture p = sh.Run("d: exit");  // a drive switch ignores the rest
  EXPECT_EQ(p.rows[1], "D:\\>");
  EXPECT_TRUE(sh.Running());
  p = sh.Run("c:");
  EXPECT_EQ(p.rows[2], "C:\\>");
}

}  // namespace
}  // namespace kova::test
