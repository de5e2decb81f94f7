// The whole shell on the headless front end: start-up, the loop, EXIT, the break keys,
// the key queue and the inactive window.
#include <gtest/gtest.h>

#include "support/shell_session.h"

namespace kova::test {
namespace {

TEST(Startup, ShowsThePromptWithTheCurrentDirectory) {
  TempDir c;
  c.MakeDir("work");
  ShellSession sh({.drives = {{'C', c.path()}}, .cwd = c / "work"});
  Picture p = sh.Dump();
  ASSERT_FALSE(p.rows.empty());
  EXPECT_EQ(p.rows[0], "C:\\WORK>");
  EXPECT_EQ(p.title, "KOVA");
  EXPECT_TRUE(p.caretOn);
  // The prompt C:\WORK> is 8 characters long and columns count from 0, so the caret stands just
  // after it.
  EXPECT_EQ(p.caretX, 8);
  EXPECT_EQ(p.caretY, 0);
  EXPECT_TRUE(p.closeEnabled);
}

TEST(Startup, EmptyLinesGivePromptsOnConsecutiveRows) {
  ShellSession sh;
  // Two Enters after the start-up prompt make three prompts. Type does not wait; the dump that
  // follows on the same pipe does.
  sh.Type("\r\r");
  Picture p = sh.Dump();
  EXPECT_EQ(p.rows[0], "C:\\>");
  EXPECT_EQ(p.rows[1], "C:\\>");
  EXPECT_EQ(p.rows[2], "C:\\>");
  EXPECT_EQ(p.rows[3], "");
}

TEST(Exit, EndsWithCodeZeroInAnyCase) {
  for (const char* line : {"exit", "Exit", "EXIT", "EXIT windows"}) {
    ShellSession sh;
    // Type rather than Run, since Run would ask for a picture from a shell that has already ended.
    sh.Type(std::string(line) + "\r");
    EXPECT_EQ(sh.Finish(), 0) << line;
  }
}

TEST(Exit, OtherFormsReturnToThePromptSilently) {
  for (const char* line : {"EXIT NOW", "EXIT WINDOWS NOW"}) {
    ShellSession sh;
    Picture p = sh.Run(line);
    // Row 0 holds the typed line, so a prompt on row 1 means that no message came between.
    EXPECT_EQ(p.rows[1], "C:\\>") << line;
    EXPECT_TRUE(sh.Running()) << line;
  }
}

TEST(BreakKeys, CtrlCLeavesAnInactiveWindowThatCloseEnds) {
  // Ctrl+Break as a key and Ctrl+C as character 3 have to lead to the same state.
  for (bool ctrlBreak : {false, true}) {
    ShellSession sh;
    sh.Type("dir");
    if (ctrlBreak) {
      sh.Key("CANCEL", true);
    } else {
      sh.Type("\x03");
    }
    Picture p = sh.Dump();
    EXPECT_EQ(p.title, "(Inactive KOVA)");
    EXPECT_TRUE(p.closeEnabled);
    EXPECT_FALSE(p.caretOn);
    // The unfinished line stays as it was typed; dir is not run.
    EXPECT_EQ(p.rows[0], "C:\\>dir");
    // Typed keys are ignored now.
    sh.Type("abc\r");
    EXPECT_EQ(sh.Dump().rows[0], "C:\\>dir");
    EXPECT_TRUE(sh.Running());
    sh.Close();
    // Closing gives 255, which tells this end apart from the 0 of EXIT.
    EXPECT_EQ(sh.Finish(), 255);
  }
}

TEST(BreakKeys, InactiveTitleUsesTheWindowTitle) {
  ShellSession sh({.settings = {"WindowTitle=My Shell"}});
  sh.Type("\x03");
  EXPECT_EQ(sh.Dump().title, "(Inactive My Shell)");
}

TEST(BreakKeys, WithCheckBreakOffCtrlCBeepsAndCloseIsGreyed) {
  ShellSession sh({.settings = {"CheckBreak=false"}});
  Picture before = sh.Dump();
  EXPECT_FALSE(before.closeEnabled);
  sh.Type("\x03");
  Picture p = sh.Dump();
  EXPECT_EQ(p.title, "KOVA");
  // The count runs on through the session, so it is compared with the picture taken before the
  // key.
  EXPECT_EQ(p.beeps, before.beeps + 1);
  sh.Close();  // greyed: nothing happens
  EXPECT_TRUE(sh.Running());
  sh.Type("exit\r");
  EXPECT_EQ(sh.Finish(), 0);
}

TEST(BreakKeys, CloseWhileWaitingEndsAtOnce) {
  ShellSession sh;
  sh.Close();
  EXPECT_EQ(sh.Finish(), 255);
}

TEST(KeyQueue, SeventyKeysTypedAheadKeepTheFirstSixtyFour) {
  ShellSession sh;
  std::string keys;
  for (int i = 0; i < 70; ++i) keys += static_cast<char>('A' + i % 26);
  // One request carries all 70 keys, so they queue up before the shell takes them. The last six
  // are lost, and the 4 + 64 = 68 characters left fit on one row.
  sh.Type(keys);
  EXPECT_EQ(sh.Dump().rows[0], "C:\\>" + keys.substr(0, 64));
}

TEST(ConsoleInput, ALineKeepsOneHundredTwentySixOfOneHundredThirtyCharacters) {
  ShellSession sh;
  sh.Run("DATE");  // asks for a reply through the console's input stream
  std::string typed;
  for (int i = 0; i < 130; ++i) typed += static_cast<char>('a' + i % 26);
  // Pieces of 60, 60 and 10 stay below the 64 keys the queue holds; sent at once, most of the line
  // would be lost there and the limit of 126 not reached.
  for (size_t at = 0; at < typed.size(); at += 60) sh.Type(typed.substr(at, 60));
  sh.Type("\x1b\t\x1a");  // Esc, Tab and Ctrl+Z are ignored
  Picture p = sh.Dump();
  // The question takes 27 columns, so 53 typed characters fill the row to 80 and the other 73 of
  // the 126 go to the next.
  EXPECT_EQ(p.rows[2], "Enter new date (mm-dd-yy): " + typed.substr(0, 53));
  EXPECT_EQ(p.rows[3], typed.substr(53, 73));  // 126 echoed in all
  sh.Type("\r");
  std::string words = sh.Ask("words");
  // The echo shows what was accepted on screen; this checks that the command received the same 126
  // characters.
  EXPECT_NE(words.find("raw|" + typed.substr(0, 126) + "\n"), std::string::npos) << words;
}

TEST(Focus, CaretFollowsTheFocusWhileWaiting) {
  ShellSession sh;
  sh.Focus(false);
  EXPECT_FALSE(sh.Dump().caretOn);
  sh.Focus(true);
  EXPECT_TRUE(sh.Dump().caretOn);
}

TEST(Focus, TheCaretMovesWithTheViewWhileTheShellWaits) {
  // The screen is 40 columns wider than the window, which gives the view room to move sideways.
  ShellSession sh({.settings = {"ScreenWidth=120"}, .width = 80, .height = 10});
  Picture before = sh.Dump();
  ASSERT_TRUE(before.caretOn);
  EXPECT_EQ(before.caretX, 4);
  sh.Key("RIGHT");  // the view one column right: the caret stays on the cell it marks
  Picture moved = sh.Dump();
  EXPECT_EQ(moved.caretX, 3);
  // The drive letter has left the view on the left, and the caret has moved with the text from 4
  // to 3.
  EXPECT_EQ(moved.rows[0], ":\\>");
  sh.Key("LEFT");
  EXPECT_EQ(sh.Dump().caretX, 4);
}

TEST(Resize, ExtremeSizesAndStormsNeverBreakTheShell) {
  ShellSession sh;
  // The sizes run through widths of 1 to 500 and heights of 1 to 200 in a fixed sequence, so a
  // failure can be repeated.
  for (int i = 0; i < 50; ++i) sh.Resize(1 + (i * 37) % 500, 1 + (i * 11) % 200);
  sh.Resize(0, 0);
  sh.Resize(1, 1);
  sh.Resize(500, 200);
  // The answer comes after the resizes sent before it, so a shell that hung or ended in one of
  // them shows up here.
  Picture p = sh.Run("ABOUT");
  EXPECT_EQ(p.rows[1], "KOVA Version 1.00");
  sh.Resize(80, 25);
  EXPECT_TRUE(sh.Running());
}

}  // namespace
}  // namespace kova::test
