// The line editor and the history, typed as a user would.
#include <gtest/gtest.h>

#include "support/shell_session.h"

namespace kova::test {
namespace {

const char UpKey = 5, DownKey = 24, SearchKey = 9;

std::string Line(ShellSession& sh) {
  Picture p = sh.Dump();
  return p.rows[p.caretY];
}

TEST(LineEditor, BackspaceAndEscOnAnEmptyLine) {
  ShellSession sh;
  int beeps = sh.Dump().beeps;
  sh.Type("\b");
  EXPECT_EQ(sh.Dump().beeps, beeps + 1);
  sh.Type("\x1b");
  Picture p = sh.Dump();
  EXPECT_EQ(p.beeps, beeps + 1);  // Esc on an empty line: nothing at all
  EXPECT_EQ(p.rows[0], "C:\\>");
}

TEST(LineEditor, EditingAtTheEnd) {
  ShellSession sh;
  sh.Type("dirx\b");
  EXPECT_EQ(Line(sh), "C:\\>dir");
  sh.Type("\x1b");
  EXPECT_EQ(Line(sh), "C:\\>");
  sh.Type("\x01");  // another control key beeps and adds nothing
  EXPECT_EQ(Line(sh), "C:\\>");
}

TEST(LineEditor, TheTwoHundredFiftySixthCharacterBeeps) {
  ShellSession sh;
  // Typed in chunks that fit the key queue.
  std::string full = "VER ";
  for (int i = 4; i < 255; ++i) full += static_cast<char>('a' + i % 26);
  for (size_t at = 0; at < full.size(); at += 60) sh.Type(full.substr(at, 60));
  int beeps = sh.Dump().beeps;
  sh.Type("Z");
  EXPECT_EQ(sh.Dump().beeps, beeps + 1);
  sh.Type("\r");
  std::string words = sh.Ask("words");
  EXPECT_NE(words.find("raw|" + full + "\n"), std::string::npos);
}

TEST(LineEditor, LongLineWrapsAndBackspaceStopsAtColumnZero) {
  ShellSession sh({.settings = {"ScreenWidth=20"}, .width = 20, .height = 10});
  std::string text = "VER " + std::string(16, 'x');  // 4 + 20 characters: 4 on row two
  sh.Type(text);
  Picture p = sh.Dump();
  EXPECT_EQ(p.rows[0], "C:\\>VER " + std::string(12, 'x'));
  EXPECT_EQ(p.rows[1], "xxxx");
  sh.Type("\b\b\b\b\b");  // the fifth removes a character but leaves the row above
  p = sh.Dump();
  EXPECT_EQ(p.rows[0], "C:\\>VER " + std::string(12, 'x'));
  EXPECT_EQ(p.rows[1], "");
  sh.Type("\r");
  EXPECT_NE(sh.Ask("words").find("raw|VER " + std::string(11, 'x') + "\n"), std::string::npos);
}

TEST(History, UpAndDownSkipOneCharacterLines) {
  ShellSession sh;
  for (const char* line : {"DIR\r", "CD \\\r", "D\r"}) sh.Type(line);
  sh.Type(std::string(1, UpKey));
  EXPECT_EQ(Line(sh), "C:\\>CD \\");
  sh.Type(std::string(1, UpKey));
  EXPECT_EQ(Line(sh), "C:\\>DIR");
  sh.Type(std::string(1, UpKey));
  EXPECT_EQ(Line(sh), "C:\\>CD \\");
  sh.Type("\x1b" + std::string(1, DownKey));  // the first Down shows the oldest line
  EXPECT_EQ(Line(sh), "C:\\>DIR");
  sh.Type(std::string(1, DownKey));
  EXPECT_EQ(Line(sh), "C:\\>CD \\");
}

TEST(History, UpWithAnEmptyRingDoesNothing) {
  ShellSession sh;
  int beeps = sh.Dump().beeps;
  sh.Type(std::string(1, UpKey) + std::string(1, DownKey));
  Picture p = sh.Dump();
  EXPECT_EQ(p.rows[0], "C:\\>");
  EXPECT_EQ(p.beeps, beeps);
}

TEST(History, SearchByPrefixIgnoringCase) {
  ShellSession sh;
  // One line at a time: keys typed during DIR would be taken by its pause test.
  for (const char* line : {"CD \\\r", "DIR\r", "xy\r"}) sh.Type(line);
  sh.Type("cd" + std::string(1, SearchKey));
  EXPECT_EQ(Line(sh), "C:\\>CD \\");
  sh.Type("\x1b\r");  // a fresh line: the search starts from the newest line again
  sh.Type("xyz" + std::string(1, SearchKey));  // no match: the line is emptied
  EXPECT_EQ(Line(sh), "C:\\>");
  int beeps = sh.Dump().beeps;
  sh.Type(std::string(1, SearchKey));  // on an empty line: nothing, no beep
  EXPECT_EQ(sh.Dump().beeps, beeps);
}

TEST(History, TenSlotsKeepTheNewestAndRepeats) {
  ShellSession sh;
  for (int i = 0; i < 12; ++i) sh.Type("l" + std::to_string(i) + "\r");
  sh.Type("l5\r");  // a repeat is kept again
  std::string history = sh.Ask("history");
  EXPECT_NE(history.find("|l3\n"), std::string::npos);
  EXPECT_EQ(history.find("|l2\n"), std::string::npos);
  // Down at the start of a line, all slots used: the second-oldest.
  sh.Type(std::string(1, DownKey));
  EXPECT_EQ(Line(sh), "C:\\>l4");
}

TEST(History, KeysFromTheSettingsAndKeysThatCannotAct) {
  ShellSession sh({.settings = {"HistoryUpKey=65", "HistorySearchKey=2", "HistoryDownKey=13"}});
  sh.Type("dir\r");
  sh.Type("A");  // 65 never recalls: it is a letter
  EXPECT_EQ(Line(sh), "C:\\>A");
  sh.Type(
      "\x1b"
      "d\x02");  // Ctrl+B searches now
  EXPECT_EQ(Line(sh), "C:\\>dir");
}

TEST(LineEditor, EveryKeyCodeAndBulkPastesAreSafe) {
  ShellSession sh;
  std::string all;
  for (int c = 0; c < 256; ++c) {
    if (c != 3 && c != 13) all += static_cast<char>(c);
  }
  for (size_t at = 0; at < all.size(); at += 50) sh.Type(all.substr(at, 50));
  std::string bulk(5000, 'q');
  sh.Type(bulk);
  sh.Type(
      "\x1b"
      "ABOUT\r");
  Picture p = sh.Dump();
  EXPECT_TRUE(sh.Running());
  EXPECT_EQ(p.rows[p.caretY - 3], "KOVA Version 1.00");
}

}  // namespace
}  // namespace kova::test
