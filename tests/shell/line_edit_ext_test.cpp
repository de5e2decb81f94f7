// The extended line editor (Extensions on), typed as a user would: editing keys, the kept
// history and its keys, completion, and history files that are not what they should be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "support/shell_session.h"

namespace kova::test {
namespace {

// One step typed: text, a key, or a key with Ctrl or Shift.
struct Step {
  enum Kind { Text, Key, Ctrl, Shift } kind;
  std::string what;
};
Step T(std::string s) {
  return {Step::Text, std::move(s)};
}
Step K(std::string s) {
  return {Step::Key, std::move(s)};
}
Step C(std::string s) {
  return {Step::Ctrl, std::move(s)};
}

void Play(ShellSession& sh, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Text:
        sh.Type(s.what);
        break;
      case Step::Key:
        sh.Key(s.what);
        break;
      case Step::Ctrl:
        sh.Key(s.what, true);
        break;
      case Step::Shift:
        sh.ShiftKey(s.what);
        break;
    }
  }
}

// A shell with the extensions on, its kept history in the test's own state directory.
struct ExtShell {
  TempDir state;
  TempDir bin;
  std::unique_ptr<ShellSession> sh;

  explicit ExtShell(SessionOptions o = {}, bool start = true) {
    if (start) Start(std::move(o));
  }
  void Start(SessionOptions o = {}) {
    o.settings.push_back("Extensions=TRUE");
    o.env = {{"XDG_STATE_HOME", state.path()}, {"PATH", bin.path()}, {"HOME", "/nonexistent"}};
    sh = std::make_unique<ShellSession>(o);
  }
  std::string HistoryPath() const { return state / "kova/history"; }
  std::string Line() {
    Picture p = sh->Dump();
    return p.rows[p.caretY];
  }
};

TEST(LineEditExt, EditingKeysChangeTheLineWhereTheCursorIs) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string row;  // the prompt's row
    int caretX;
  };
  const Case cases[] = {
      {"left then type inserts", {T("dir"), K("LEFT"), K("LEFT"), T("X")}, "C:\\>dXir", 6},
      {"home then type", {T("ir"), K("HOME"), T("d")}, "C:\\>dir", 5},
      {"end after home", {T("abc"), K("HOME"), K("END"), T("d")}, "C:\\>abcd", 8},
      {"delete under the cursor", {T("abc"), K("HOME"), K("DELETE")}, "C:\\>bc", 4},
      {"backspace in the middle", {T("abc"), K("LEFT"), T("\b")}, "C:\\>ac", 5},
      {"insert toggles overwrite",
       {T("abcd"), K("LEFT"), K("LEFT"), K("INSERT"), T("XYZ")},
       "C:\\>abXYZ",
       9},
      {"insert twice inserts again",
       {T("abcd"), K("HOME"), K("INSERT"), K("INSERT"), T("X")},
       "C:\\>Xabcd",
       5},
      {"ctrl+left by words",
       {T("one two three"), C("LEFT"), C("LEFT"), T("X")},
       "C:\\>one Xtwo three",
       9},
      {"ctrl+right by words",
       {T("one two three"), K("HOME"), C("RIGHT"), T("X")},
       "C:\\>one Xtwo three",
       9},
      {"esc clears from the middle", {T("abc def"), K("LEFT"), T("\x1b")}, "C:\\>", 4},
      {"left at the start stays", {T("a"), K("LEFT"), K("LEFT"), T("b")}, "C:\\>ba", 5},
      {"right at the end stays", {T("a"), K("RIGHT"), T("b")}, "C:\\>ab", 6},
      {"page keys and shift+left do not edit", {T("ab"), K("PGUP"), T("c")}, "C:\\>abc", 7},
  };
  for (const Case& c : cases) {
    ExtShell e;
    Play(*e.sh, c.steps);
    Picture p = e.sh->Dump();
    EXPECT_EQ(p.rows[0], c.row) << c.name;
    EXPECT_EQ(p.caretX, c.caretX) << c.name;
    EXPECT_EQ(p.caretY, 0) << c.name;
  }
}

TEST(LineEditExt, BeepsWhereAPlainEditorWould) {
  ExtShell e;
  int beeps = e.sh->Dump().beeps;
  e.sh->Type("\b");     // backspace at the start
  e.sh->Key("DELETE");  // delete at the end
  e.sh->Type("\x01");   // a control key with no meaning
  EXPECT_EQ(e.sh->Dump().beeps, beeps + 3);
  // The 256th character beeps, also when typed in the middle.
  std::string full = "VER ";
  for (int i = 4; i < 255; ++i) full += static_cast<char>('a' + i % 26);
  for (size_t at = 0; at < full.size(); at += 60) e.sh->Type(full.substr(at, 60));
  e.sh->Key("HOME");
  beeps = e.sh->Dump().beeps;
  e.sh->Type("Z");
  EXPECT_EQ(e.sh->Dump().beeps, beeps + 1);
  e.sh->Type("\r");
  EXPECT_NE(e.sh->Ask("words").find("raw|" + full + "\n"), std::string::npos);
}

TEST(LineEditExt, EnterAnywhereRunsTheWholeLine) {
  ExtShell e;
  e.sh->Type("ver x");
  e.sh->Key("HOME");
  e.sh->Key("RIGHT");
  Picture p = e.sh->Run("");
  EXPECT_NE(e.sh->Ask("words").find("raw|ver x\n"), std::string::npos);
  EXPECT_EQ(p.rows[0], "C:\\>ver x");
  EXPECT_NE(p.rows[1].find("KOVA Version 1.00"), std::string::npos);
}

TEST(LineEditExt, ALongLineWrapsAndIsDrawnAgainOnBothRows) {
  ExtShell e({.settings = {"ScreenWidth=20"}, .width = 20, .height = 10});
  e.sh->Type("VER " + std::string(16, 'x'));  // 4 + 20 characters: 4 on row two
  e.sh->Key("HOME");
  e.sh->Type("ab");
  Picture p = e.sh->Dump();
  EXPECT_EQ(p.rows[0], "C:\\>abVER xxxxxxxxxx");
  EXPECT_EQ(p.rows[1], "xxxxxx");
  EXPECT_EQ(p.caretX, 6);
  EXPECT_EQ(p.caretY, 0);
  e.sh->Key("END");
  e.sh->Type("\b\b\b\b\b\b\b");  // back over the row's start: the row above is edited too
  p = e.sh->Dump();
  EXPECT_EQ(p.rows[0], "C:\\>abVER xxxxxxxxx");
  EXPECT_EQ(p.rows[1], "");
  EXPECT_EQ(p.caretX, 19);
}

TEST(LineEditExt, CtrlCDropsTheLineAndTheShellGoesOn) {
  ExtShell e;
  e.sh->Type("dir");
  e.sh->Type("\x03");
  Picture p = e.sh->Dump();
  EXPECT_EQ(p.rows[0], "C:\\>dir");
  EXPECT_EQ(p.rows[1], "C:\\>");
  EXPECT_EQ(p.title, "KOVA");
  e.sh->Key("CANCEL", true);  // Ctrl+Break at the prompt does the same
  p = e.sh->Dump();
  EXPECT_EQ(p.rows[2], "C:\\>");
  EXPECT_TRUE(e.sh->Running());
  e.sh->Run("exit");
  EXPECT_EQ(e.sh->Finish(), 0);
}

TEST(LineEditExt, HistoryKeysStepSearchAndPick) {
  ExtShell e;
  for (const char* l : {"ver", "vol", "cd \\", "verify"}) e.sh->Run(l);
  e.sh->Run("cls");
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string line;
  };
  const Case cases[] = {
      {"up shows the newest", {K("UP")}, "C:\\>cls"},
      {"up up up", {K("UP"), K("UP"), K("UP")}, "C:\\>cd \\"},
      {"up past the oldest stays",
       {K("UP"), K("UP"), K("UP"), K("UP"), K("UP"), K("UP")},
       "C:\\>ver"},
      {"down back to what was typed", {T("ab"), K("UP"), K("UP"), K("DOWN"), K("DOWN")}, "C:\\>ab"},
      {"the settings' up key too", {T("\x05")}, "C:\\>cls"},
      {"f3 gives the last line", {K("F3")}, "C:\\>cls"},
      {"f3 gives the rest from the cursor", {T("dir"), K("F3")}, "C:\\>dir"},
      {"f3 writes over what follows the cursor", {T("dir"), K("HOME"), K("F3")}, "C:\\>cls"},
      {"f3 keeps what lies past the line's end", {T("vol a"), K("HOME"), K("F3")}, "C:\\>cls a"},
      {"f8 by the start", {T("ve"), K("F8")}, "C:\\>verify"},
      {"f8 again goes back", {T("ve"), K("F8"), K("F8")}, "C:\\>ver"},
      {"f8 wraps around", {T("ve"), K("F8"), K("F8"), K("F8")}, "C:\\>verify"},
      {"f8 ignores case", {T("CD"), K("F8")}, "C:\\>cd \\"},
      {"ctrl+r finds text anywhere", {T("\x12"), T("ol")}, "C:\\>(reverse-i-search)`ol': vol"},
      {"ctrl+r again goes further back",
       {T("\x12"), T("v"), T("\x12")},
       "C:\\>(reverse-i-search)`v': vol"},
      {"ctrl+r then a key takes the line", {T("\x12"), T("ol"), K("END")}, "C:\\>vol"},
      {"ctrl+r then esc gives the line back", {T("ab"), T("\x12"), T("ol"), T("\x1b")}, "C:\\>ab"},
      {"ctrl+r text that is nowhere beeps and stays",
       {T("\x12"), T("cq")},
       "C:\\>(reverse-i-search)`c': cls"},
  };
  for (const Case& c : cases) {
    Play(*e.sh, c.steps);
    EXPECT_EQ(e.Line(), c.line) << c.name;
    e.sh->Type("\x03");  // a fresh line for the next case
  }
  // Enter in a search runs the line found.
  e.sh->Type("\x12");
  e.sh->Type("vol");
  e.sh->Type("\r");
  EXPECT_NE(e.sh->Ask("words").find("raw|vol\n"), std::string::npos);
}

// A search key of the settings' own (Tab completes) searches as F8 does, further back
// each time it is pressed again.
TEST(LineEditExt, TheSettingsSearchKeyAgainGoesFurtherBack) {
  ExtShell e({.settings = {"HistorySearchKey=6"}});
  for (const char* l : {"ver", "vol", "verify"}) e.sh->Run(l);
  e.sh->Type("ve\x06");
  EXPECT_EQ(e.Line(), "C:\\>verify");
  e.sh->Type("\x06");
  EXPECT_EQ(e.Line(), "C:\\>ver");
}

TEST(LineEditExt, F7ListsTheHistoryAndANumberPicksALine) {
  ExtShell e;
  for (const char* l : {"ver", "vol", "cls"}) e.sh->Run(l);
  e.sh->Type("x");
  e.sh->Key("F7");
  Picture p = e.sh->Dump();
  EXPECT_EQ(p.rows[0], "C:\\>x");
  EXPECT_EQ(p.rows[1], "  1: ver");
  EXPECT_EQ(p.rows[2], "  2: vol");
  EXPECT_EQ(p.rows[3], "  3: cls");
  EXPECT_EQ(p.rows[4], "Line number:");
  e.sh->Type("2\r");
  p = e.sh->Dump();
  EXPECT_EQ(p.rows[4], "Line number: 2");
  EXPECT_EQ(p.rows[5], "C:\\>vol");
  EXPECT_EQ(p.caretY, 5);
  e.sh->Key("F7");
  e.sh->Type("\x1b");  // Esc leaves the line as it was
  p = e.sh->Dump();
  EXPECT_EQ(p.rows[p.caretY], "C:\\>vol");
}

TEST(LineEditExt, ScrollKeysMoveTheViewWhileUpAndDownRecall) {
  ExtShell e;
  for (int i = 0; i < 12; ++i) e.sh->Run("?");  // more rows than the window shows
  e.sh->Run("ver");
  int pos = e.sh->Dump().vbarPos;
  ASSERT_GT(pos, 30);
  e.sh->Key("UP");
  EXPECT_EQ(e.sh->Dump().vbarPos, pos);
  EXPECT_EQ(e.Line(), "C:\\>ver");
  e.sh->ShiftKey("UP");
  EXPECT_EQ(e.sh->Dump().vbarPos, pos - 1);
  e.sh->Key("PGUP");
  EXPECT_LT(e.sh->Dump().vbarPos, pos - 1);
  int paged = e.sh->Dump().vbarPos;
  e.sh->ShiftKey("DOWN");
  e.sh->Scroll(true, 1);  // the scroll bar still answers
  EXPECT_EQ(e.sh->Dump().vbarPos, paged + 2);
  // A key brings the line back into view, with the recalled line still on it.
  e.sh->Key("PGUP");
  e.sh->Type("!");
  Picture p = e.sh->Dump();
  EXPECT_EQ(p.vbarPos, pos);
  EXPECT_EQ(p.rows[p.caretY], "C:\\>ver!");
}

TEST(LineEditExt, KeptHistoryIsWrittenPrivatelyAndReadByTheNextCopy) {
  ExtShell e;
  for (const char* l : {"ver", "ver", " vol", "cd \\", "x"}) e.sh->Run(l);
  EXPECT_EQ(ReadHostFile(e.HistoryPath()), "ver\ncd \\\nx\n");  // no repeat, no leading space
  struct stat st;
  ASSERT_EQ(stat(e.HistoryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((e.state / "kova").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  e.sh->Finish();
  e.Start();
  e.sh->Key("UP");
  e.sh->Key("UP");
  EXPECT_EQ(e.Line(), "C:\\>cd \\");
  // A line in the Windows character set goes to the file as UTF-8 and comes back.
  e.sh->Type("\x1b");
  e.sh->Run("echo \xe9");
  EXPECT_EQ(ReadHostFile(e.HistoryPath()), "ver\ncd \\\nx\necho \xc3\xa9\n");
}

TEST(LineEditExt, BadHistoryFilesAreSkipped) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string up;  // the line Up shows at the start
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "C:\\>"},
      {"a directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "C:\\>"},
      {"not UTF-8 and control characters",
       [](const std::string& p) { WriteHostFile(p, "dir\n\xff\xfe bad\nty\x01pe\n\nvol"); },
       "C:\\>vol"},
      {"a line too long",
       [](const std::string& p) { WriteHostFile(p, "ver\n" + std::string(300, 'a')); }, "C:\\>ver"},
      {"huge",
       [](const std::string& p) {
         std::string text(3 << 20, 'x');
         for (size_t i = 100; i < text.size(); i += 101) text[i] = '\n';
         WriteHostFile(p, text + "\nvol\n");
       },
       "C:\\>vol"},
  };
  for (const Case& c : cases) {
    ExtShell e({}, false);  // the file is there before the shell starts
    ASSERT_EQ(mkdir((e.state / "kova").c_str(), 0700), 0);
    c.make(e.HistoryPath());
    e.Start();
    e.sh->Key("UP");
    EXPECT_EQ(e.Line(), c.up) << c.name;
    e.sh->Type("\x1b");
    e.sh->Run("ver");
    e.sh->Key("UP");
    EXPECT_EQ(e.Line(), "C:\\>ver") << c.name;  // the run keeps its lines all the same
    EXPECT_TRUE(e.sh->Running()) << c.name;
  }
}

TEST(LineEditExt, AHugeHistoryFileIsTrimmedBesideAndRenamed) {
  ExtShell e0({}, false);
  std::string path = e0.HistoryPath();
  ASSERT_EQ(mkdir((e0.state / "kova").c_str(), 0700), 0);
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "line " + std::to_string(i) + "\n";
  WriteHostFile(path, text);
  e0.Start();
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  e0.sh->Run("ver");
  std::string after = ReadHostFile(path);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1000);
  EXPECT_EQ(after.substr(0, 9), "line 501\n");
  EXPECT_EQ(after.substr(after.size() - 4), "ver\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before.st_ino);  // a new file renamed over the old one
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LineEditExt, AnUnwritableHistoryKeepsTheRunsLines) {
  // A file where the history's directory should be: nobody, root included, can write there.
  ExtShell e({}, false);
  WriteHostFile(e.state / "kova", "not a directory");
  e.Start();
  e.sh->Run("ver");
  e.sh->Key("UP");
  EXPECT_EQ(e.Line(), "C:\\>ver");
  EXPECT_EQ(ReadHostFile(e.state / "kova"), "not a directory");
}

TEST(LineEditExt, TabCompletesNamesCommandsAndPrograms) {
  ExtShell e;
  const std::string dc = e.sh->driveC();
  WriteHostFile(dc + "/readme.txt", "");
  WriteHostFile(dc + "/report.doc", "");
  WriteHostFile(dc + "/longfilename.txt", "");
  WriteHostFile(dc + "/longother.txt", "");
  WriteHostFile(dc + "/build.bat", "");
  mkdir((dc + "/work").c_str(), 0755);
  WriteHostFile(dc + "/work/inner.txt", "");
  e.bin.Write("zyxprog", "#!/bin/sh\n", 0755);
  e.bin.Write("zyxdata", "", 0644);  // not a program
  struct Case {
    const char* name;
    std::string typed;
    std::string line;
    int beeps;
  };
  const Case cases[] = {
      {"one file", "type rea\t", "C:\\>type README.TXT ", 0},
      {"several: the common part and a beep", "type re\t", "C:\\>type RE", 1},
      {"an alias", "type longf\t", "C:\\>type LONGFI~1.TXT ", 0},
      {"a directory", "cd wo\t", "C:\\>cd WORK\\", 0},
      {"inside a directory", "type work\\i\t", "C:\\>type work\\INNER.TXT ", 0},
      {"a command word", "vo\t", "C:\\>VOL ", 0},
      {"several command words", "veri\t", "C:\\>VERIFY ", 0},
      {"a batch file", "bu\t", "C:\\>BUILD.BAT ", 0},
      {"a program on PATH", "zyx\t", "C:\\>zyxprog ", 0},
      {"nothing at all", "type qq\t", "C:\\>type qq", 1},
      {"in the middle of the line", "type rea more", "C:\\>type README.TXT  more", 0},
  };
  for (const Case& k : cases) {
    int beeps = e.sh->Dump().beeps;
    if (std::string(k.name) == "in the middle of the line") {
      e.sh->Type("type rea more");
      for (int i = 0; i < 5; ++i) e.sh->Key("LEFT");
      e.sh->Type("\t");
    } else {
      e.sh->Type(k.typed);
    }
    Picture p = e.sh->Dump();
    std::string shown = p.rows[p.caretY];  // with the blanks before the cursor
    if (shown.size() < static_cast<size_t>(p.caretX)) shown.resize(p.caretX, ' ');
    EXPECT_EQ(shown, k.line) << k.name;
    EXPECT_EQ(p.beeps - beeps, k.beeps) << k.name;
    e.sh->Type("\x1b");
  }
}

// A Tab in a paste is text, never a completion in the middle of the paste; a typed Tab
// still completes. With the switch off a pasted Tab is what a typed one is there.
TEST(LineEditExt, APastedTabIsTextATypedOneCompletes) {
  ExtShell e;
  WriteHostFile(e.sh->driveC() + "/readme.txt", "");
  int beeps = e.sh->Dump().beeps;
  e.sh->Paste("type rea\tx");
  Picture p = e.sh->Dump();
  EXPECT_EQ(p.rows[p.caretY], "C:\\>type rea x");  // the Tab takes one cell
  EXPECT_EQ(p.caretX, 14);
  EXPECT_EQ(p.beeps, beeps);
  e.sh->Key("LEFT");
  e.sh->Type("\b");  // the Tab is one character of the line
  EXPECT_EQ(e.Line(), "C:\\>type reax");
  e.sh->Type("\x1b");
  e.sh->Paste("type rea");
  e.sh->Type("\t");
  EXPECT_EQ(e.Line(), "C:\\>type README.TXT");

  // Without the switch a Tab is the history's search key, pasted or typed.
  TempDir state;
  ShellSession plain({.env = {{"XDG_STATE_HOME", state.path()}, {"PATH", "/usr/bin:/bin"}}});
  plain.Run("ver");
  plain.Paste("v\t");
  Picture p2 = plain.Dump();
  EXPECT_EQ(p2.rows[p2.caretY], "C:\\>ver");
}

TEST(LineEditExt, ASecondTabListsTheNamesAndWritesTheLineAgain) {
  ExtShell e;
  const std::string dc = e.sh->driveC();
  WriteHostFile(dc + "/longfilename.txt", "");
  WriteHostFile(dc + "/longother.txt", "");
  WriteHostFile(dc + "/lowly.txt", "");
  e.sh->Type("type lo\t");
  EXPECT_EQ(e.Line(), "C:\\>type LO");
  e.sh->Type("\t");
  Picture p = e.sh->Dump();
  EXPECT_EQ(p.rows[0], "C:\\>type LO");
  EXPECT_EQ(p.rows[1], "LONGFI~1.TXT  longfilename.txt");
  EXPECT_EQ(p.rows[2], "LONGOT~1.TXT  longother.txt");
  EXPECT_EQ(p.rows[3], "LOWLY.TXT");
  EXPECT_EQ(p.rows[4], "C:\\>type LO");
  EXPECT_EQ(p.caretY, 4);
  e.sh->Type("W\t");
  p = e.sh->Dump();
  EXPECT_EQ(p.rows[p.caretY], "C:\\>type LOWLY.TXT");
  EXPECT_EQ(p.caretX, 19);
}

TEST(LineEditExt, ABigDirectoryIsCutAndStillAnswers) {
  ExtShell e;
  const std::string dc = e.sh->driveC();
  mkdir((dc + "/big").c_str(), 0755);
  for (int i = 0; i < 5000; ++i) {
    int fd = open((dc + "/big/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
  }
  e.sh->Type("type big\\f\t\t");
  Picture p = e.sh->Dump();
  // Cut short: no name completed beyond what was typed, and the list ends with a mark.
  EXPECT_EQ(p.rows[p.caretY], "C:\\>type big\\F");
  EXPECT_EQ(p.rows[p.caretY - 1], "...");
  e.sh->Type("\x1b");

  // The names the cut listing saw share more than all of them do (FB comes after the
  // first few thousand FA names): Tab must not complete to what only the seen ones share.
  mkdir((dc + "/cut").c_str(), 0755);
  for (int i = 0; i < 5000; ++i) {
    int fd = open((dc + "/cut/fa" + std::to_string(10000 + i)).c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
  }
  WriteHostFile(dc + "/cut/fb", "");
  int beeps = e.sh->Dump().beeps;
  e.sh->Type("type cut\\f\t");
  p = e.sh->Dump();
  EXPECT_EQ(p.rows[p.caretY], "C:\\>type cut\\F");
  EXPECT_EQ(p.beeps, beeps + 1);
}

TEST(LineEditExt, WithTheSwitchOffTheNewKeysDoNothing) {
  TempDir state;
  ShellSession sh({.env = {{"XDG_STATE_HOME", state.path()}, {"PATH", "/usr/bin:/bin"}}});
  sh.Run("ver");
  sh.Type("ab");
  int beeps = sh.Dump().beeps;
  for (const char* k : {"DELETE", "INSERT", "F3", "F7", "F8", "LEFT", "HOME", "UP"}) sh.Key(k);
  sh.ShiftKey("UP");
  sh.Type("\x12");  // Ctrl+R is one more control key: a beep
  Picture p = sh.Dump();
  EXPECT_EQ(p.rows[p.caretY], "C:\\>ab");
  EXPECT_EQ(p.caretX, 6);
  EXPECT_EQ(p.beeps, beeps + 1);
  sh.Type("\r");
  sh.Dump();
  EXPECT_FALSE(HostExists(state / "kova"));  // no history is kept
}

}  // namespace
}  // namespace kova::test
