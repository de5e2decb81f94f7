// The desktop window end to end: the real `kova --window` on a virtual display, typed at
// with xdotool, read back from its X properties, its pixels and its probe file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "desktop_session.h"
#include "window/gtk/icons.h"

namespace kova::test {
namespace {

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.Available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  // Starts a copy and waits for its first prompt.
  std::unique_ptr<DesktopSession> Start(const std::vector<std::string>& settings = {},
                                        const std::string& moreIni = "",
                                        const DesktopSession* sameProgram = nullptr) {
    auto s = std::make_unique<DesktopSession>(display_, settings, moreIni, sameProgram);
    EXPECT_TRUE(s->Ready()) << "the window did not open";
    return s;
  }
  static std::string Rows(const WindowProbe& p) {
    std::string out;
    for (const auto& r : p.rows) out += "|" + r + "\n";
    return out;
  }
  static int Field(const WindowProbe& p, const std::string& key, size_t i) {
    std::vector<int> v = p.Numbers(key);
    return i < v.size() ? v[i] : -1;
  }
  VirtualDisplay display_;
};

TEST_F(DesktopWindow, OpensWithItsTitleTheIconOfIconNameAndRealMetrics) {
  struct Case {
    const char* iconName;
    const char* group;
  };
  for (const Case& c : {Case{"mono", "MONO"}, Case{"Gray", "GRAY"}, Case{"COLOR", "COLOR"}}) {
    SCOPED_TRACE(c.iconName);
    auto s = Start({"WindowTitle=Desk Top", std::string("IconName=") + c.iconName});
    if (!s->Ready()) return;
    EXPECT_EQ(s->Title(), "Desk Top");
    WindowIcon icon = s->Icon(32);
    host::IconPicture want = host::ProgramIcon(c.group);
    ASSERT_EQ(icon.width, 32);
    EXPECT_EQ(icon.argb, want.argb);
    WindowProbe p = s->Probe();
    EXPECT_EQ(p.Field("icon"), c.group);
    // A real font: cells many pixels wide and high, the grid and the client area agree.
    EXPECT_GT(Field(p, "cell", 0), 3);
    EXPECT_GT(Field(p, "cell", 1), Field(p, "cell", 0));
    EXPECT_EQ(Field(p, "grid", 0),
              (Field(p, "client", 0) + Field(p, "cell", 0) - 1) / Field(p, "cell", 0));
  }
}

TEST_F(DesktopWindow, TypedCommandsRunAndShowInTextColourPixels) {
  auto s = Start({"TextColor=255 255 0", "BackgroundColor=0 0 128"});
  if (!s->Ready()) return;
  s->Type("MD NEWDIR");
  s->Key("Return");
  s->Type("VER");
  s->Key("Return");
  ASSERT_TRUE(s->WaitRow("KOVA Version 1.00"));
  EXPECT_TRUE(s->driveC().Exists("newdir"));
  ASSERT_TRUE(s->WaitDrawn());
  WindowProbe p = s->Probe();
  int ch = Field(p, "cell", 1), cw = Field(p, "cell", 0);
  int row = -1;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    if (p.rows[i].find("KOVA Version") != std::string::npos) row = static_cast<int>(i);
  }
  ASSERT_GE(row, 0);
  // The colours are exact: the background everywhere text is not, yellow in the glyphs.
  Shot shot = s->Screenshot();
  std::set<uint32_t> seen;
  for (int y = row * ch; y < (row + 1) * ch; ++y) {
    for (int x = 0; x < 17 * cw; ++x) seen.insert(shot.At(x, y));
  }
  EXPECT_TRUE(seen.count(0x000080));
  EXPECT_TRUE(seen.count(0xFFFF00));
  // A row with nothing on it is the background alone.
  int blank = static_cast<int>(p.rows.size()) - 1;
  for (int x = 0; x < 10 * cw; ++x) EXPECT_EQ(shot.At(x, blank * ch + ch / 2), 0x000080u);
  // A dead key composes with the next one, as the desktop's input method does.
  s->Key("dead_acute");
  s->Key("e");
  EXPECT_TRUE(s->WaitRow("C:\\>\u00e9")) << Rows(s->Probe());
}

TEST_F(DesktopWindow, TheExtendedEditorGetsItsKeysFromTheToolkit) {
  auto s = Start({"Extensions=TRUE"});
  if (!s->Ready()) return;
  s->Type("vxer");
  s->Key("Home");
  s->Key("Right");
  s->Key("Delete");
  ASSERT_TRUE(s->WaitRow("C:\\>ver")) << Rows(s->Probe());
  s->Key("End");
  s->Key("Left");
  s->Key("Left");
  s->Key("Insert");  // overwrite
  s->Type("o");
  ASSERT_TRUE(s->WaitRow("C:\\>vor")) << Rows(s->Probe());
  s->Key("Escape");
  s->Type("vol");
  s->Key("Return");
  s->Type("v");
  s->Key("F8");
  EXPECT_TRUE(s->WaitRow("C:\\>vol")) << Rows(s->Probe());
}

TEST_F(DesktopWindow, ATrackClickPagesAndTheRowsMoveWithTheView) {
  auto s = Start({"ScreenHeight=60"});
  if (!s->Ready()) return;
  for (int i = 0; i < 30; ++i) s->driveC().Write("file" + std::to_string(10 + i) + ".txt", "x");
  s->Type("DIR");
  s->Key("Return");
  ASSERT_TRUE(s->WaitRow("bytes free"));
  ASSERT_TRUE(s->WaitProbe(
      [](const WindowProbe& p) { return p.HasRow("C:\\>") && Field(p, "vbar", 2) > 0; }));
  WindowProbe before = s->Probe();
  int pos = Field(before, "vbar", 2);
  int ch = Field(before, "cell", 1);
  int visible = Field(before, "client", 1) / ch;
  int clientW = Field(before, "client", 0);
  // A click on the track above the thumb: a page up, a whole window height (a machine
  // slow enough to hold the button past the repeat delay may page more than once).
  // A click that a loaded display server loses before the bar has seen the pointer is
  // made again; the count of pages is not what is checked.
  bool moved = false;
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    s->Click(clientW + 5, 30);
    moved = s->WaitProbe([&](const WindowProbe& p) { return Field(p, "vbar", 2) < pos; }, 3000);
  }
  ASSERT_TRUE(moved);
  int paged = -1;
  for (int settled = 0; settled < 3;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int now = Field(s->Probe(), "vbar", 2);
    settled = now == paged ? settled + 1 : 0;
    paged = now;
  }
  EXPECT_TRUE(paged == 0 || (pos - paged) % visible == 0) << pos << " to " << paged;
  EXPECT_LE(paged, pos - std::min(pos, visible));
  ASSERT_TRUE(s->WaitDrawn());
  Shot pagedShot = s->Screenshot();
  // Down one line: every row's pixels move up by one row.
  s->Key("Down");
  ASSERT_TRUE(s->WaitProbe([&](const WindowProbe& p) {
    return Field(p, "vbar", 2) == paged + 1 && p.Field("drawn") == "1";
  }));
  Shot line = s->Screenshot();
  bool anyText = false;
  for (int r = 0; r + 1 < visible; ++r) {
    EXPECT_TRUE(line.SameBand(r * ch, pagedShot, (r + 1) * ch, ch, clientW)) << "row " << r;
    for (int x = 0; x < clientW && !anyText; ++x) {
      anyText = pagedShot.At(x, (r + 1) * ch + ch / 2) != 0;
    }
  }
  EXPECT_TRUE(anyText) << "the rows compared hold text";
}

TEST_F(DesktopWindow, TheWheelAndTheThumbMakeTheirScrollRequests) {
  auto s = Start({"ScreenHeight=60"});
  if (!s->Ready()) return;
  for (int i = 0; i < 30; ++i) s->driveC().Write("file" + std::to_string(10 + i) + ".txt", "x");
  s->Type("DIR");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe(
      [](const WindowProbe& p) { return p.HasRow("bytes free") && Field(p, "vbar", 2) > 10; }));
  WindowProbe p = s->Probe();
  int pos = Field(p, "vbar", 2);
  int clientW = Field(p, "client", 0), clientH = Field(p, "client", 1);
  auto at = [&](int want) {
    return s->WaitProbe([&](const WindowProbe& q) { return Field(q, "vbar", 2) == want; });
  };
  s->Click(clientW / 2, clientH / 2, 4);  // the wheel: three lines
  ASSERT_TRUE(at(pos - 3)) << s->Probe().Field("vbar");
  s->Click(clientW / 2, clientH / 2, 5);
  ASSERT_TRUE(at(pos)) << s->Probe().Field("vbar");
  s->Click(clientW / 2, clientH / 2, 4);
  ASSERT_TRUE(at(pos - 3)) << s->Probe().Field("vbar");
  // The middle button takes the thumb where it is pressed and drags it: the view stays
  // until it is let go.
  s->Button(clientW + 4, clientH / 4, 2, true);
  s->Button(clientW + 4, 20, 2, true);
  EXPECT_FALSE(
      s->WaitProbe([&](const WindowProbe& q) { return Field(q, "vbar", 2) != pos - 3; }, 400));
  s->Button(clientW + 4, 20, 2, false);
  EXPECT_TRUE(s->WaitProbe([&](const WindowProbe& q) { return Field(q, "vbar", 2) < pos - 3; }))
      << s->Probe().Field("vbar");
}

TEST_F(DesktopWindow, AltSpaceOpensTheWindowMenuWithCloseUnderTheCloseRule) {
  {
    auto s = Start({"CheckBreak=FALSE"});
    if (!s->Ready()) return;
    s->Key("alt+space");
    s->Key("Down");
    s->Key("Return");  // Close is greyed: nothing happens
    s->Key("Escape");
    s->Type("VER");
    s->Key("Return");
    EXPECT_TRUE(s->WaitRow("DOS Version 5.0"));
    EXPECT_TRUE(s->Running());
  }
  {
    auto s = Start();
    if (!s->Ready()) return;
    s->Key("alt+space");
    s->Key("Down");
    s->Key("Return");
    EXPECT_EQ(s->WaitExit(), 255);
  }
}

TEST_F(DesktopWindow, TheSizeStaysWithinItsLimitsAndAnySizeIsSafe) {
  auto s = Start();
  if (!s->Ready()) return;
  WindowProbe p = s->Probe();
  std::vector<int> limits = p.Numbers("limits");  // min width, min height, max width, max height
  ASSERT_EQ(limits.size(), 4u);
  int w = 0, h = 0;
  struct Ask {
    int width, height;
  };
  for (Ask a : {Ask{5000, 5000}, Ask{1, 1}, Ask{3000, 40}, Ask{500, 400}}) {
    s->Resize(a.width, a.height);
    s->WaitProbe([&](const WindowProbe&) {
      s->Geometry(w, h);
      return w >= limits[0] && w <= limits[2] && h >= limits[1] && h <= limits[3];
    });
    s->Geometry(w, h);
    EXPECT_LE(w, limits[2]);
    EXPECT_LE(h, limits[3]);
    EXPECT_GE(w, limits[0]);
    EXPECT_GE(h, limits[1]);
  }
  // A storm of sizes, 1 by 1 among them, none waited for.
  for (int i = 0; i < 150; ++i) s->Resize(1 + (i * 37) % 1400, 1 + (i * 53) % 1100);
  s->Resize(500, 400);
  // The smallest client area shows 16 columns by 4 rows.
  int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
  EXPECT_EQ((limits[0] - (limits[2] - 80 * cw)) / cw, 16);
  EXPECT_GE(limits[1] / ch, 4);
  s->Type("VER");
  s->Key("Return");
  EXPECT_TRUE(s->WaitRow("DOS Version 5.0")) << Rows(s->Probe());
}

TEST_F(DesktopWindow, TheWindowManagersCloseFollowsTheCloseRule) {
  {
    auto s = Start();
    if (!s->Ready()) return;
    EXPECT_EQ(s->Probe().Field("close"), "enabled");
    s->SendClose();
    EXPECT_EQ(s->WaitExit(), 255);
  }
  {
    auto s = Start({"CheckBreak=FALSE"});
    if (!s->Ready()) return;
    EXPECT_EQ(s->Probe().Field("close"), "disabled");
    s->SendClose();
    s->Type("VER");
    s->Key("Return");
    EXPECT_TRUE(s->WaitRow("KOVA Version 1.00"));
    EXPECT_TRUE(s->Running()) << "Close is refused while CheckBreak is off";
    s->Type("EXIT");
    s->Key("Return");
    EXPECT_EQ(s->WaitExit(), 0);
  }
  {
    // SIGTERM counts as Close.
    auto s = Start();
    if (!s->Ready()) return;
    s->Signal(SIGTERM);
    EXPECT_EQ(s->WaitExit(), 255);
  }
}

TEST_F(DesktopWindow, TheCaretFollowsTheFocusAndAMissingCharacterBeeps) {
  auto s = Start();
  if (!s->Ready()) return;
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) { return p.Field("focus") == "1"; }));
  EXPECT_TRUE(
      s->WaitProbe([](const WindowProbe& p) { return p.Field("caret").rfind("on", 0) == 0; }));
  s->FocusAway();
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("focus") == "0" && p.Field("caret").rfind("off", 0) == 0;
  }));
  s->FocusBack();
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("focus") == "1" && p.Field("caret").rfind("on", 0) == 0;
  }));
  // It blinks while the shell waits: its cell's top row seen inverted, and seen plain.
  WindowProbe at = s->Probe();
  int x = Field(at, "caret", 0), y = Field(at, "caret", 1);
  bool inverted = false, plain = false;
  for (int i = 0; i < 60 && !(inverted && plain); ++i) {
    uint32_t pixel = s->Screenshot().At(x + 1, y);
    inverted = inverted || pixel == 0xFFFFFFu;
    plain = plain || pixel == 0u;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(inverted && plain) << "inverted " << inverted << " plain " << plain;
  // A character the Windows character set lacks is heard, and types nothing. (xdotool
  // types it by remapping a key for a moment, which the window can read before the new
  // map: a try that typed something else is rubbed out and made again.)
  int beeps = Field(s->Probe(), "beeps", 0);
  for (int tries = 0; tries < 5 && Field(s->Probe(), "beeps", 0) == beeps; ++tries) {
    s->Type("\u0101");
    s->WaitProbe([&](const WindowProbe& p) { return Field(p, "beeps", 0) > beeps; }, 1000);
    if (Field(s->Probe(), "beeps", 0) == beeps) s->Key("BackSpace");
  }
  EXPECT_EQ(Field(s->Probe(), "beeps", 0), beeps + 1);
  s->Type("x");
  EXPECT_TRUE(s->WaitRow("C:\\>x"));
}

// While output streams its frames reach the screen, and the window still looks at its
// keys: Ctrl+C stops a long TYPE.
TEST_F(DesktopWindow, CtrlCStopsATypeWhileItStreams) {
  auto s = Start();
  if (!s->Ready()) return;
  std::string line(99, 'q');
  line += '\n';
  std::string text;
  for (int i = 0; i < 400000; ++i) text += line;  // 40 MB: far longer than the key takes
  s->driveC().Write("long.txt", text);
  s->Type("TYPE LONG.TXT");
  s->Key("Return");
  ASSERT_TRUE(s->WaitRow(std::string(80, 'q'))) << Rows(s->Probe());
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.rows.size() > 3 && p.rows[0] == std::string(80, 'q');
  })) << Rows(s->Probe());
  // A frame drawn while the shell is busy: the lines wrap into rows of 80 and of 19, and
  // each row shows the same glyphs as the one two above, in place. While output streams
  // the probe is written as soon as a frame is sent, and the display may not have drawn
  // that frame yet: a screenshot can show the one before (the command line still at the
  // top), so a few are taken.
  WindowProbe p = s->Probe();
  int ch = Field(p, "cell", 1), cw = Field(p, "cell", 0);
  int rows = static_cast<int>(p.rows.size());
  // What is wrong with a shot, or empty.
  auto fault = [&](const Shot& shot) -> std::string {
    bool glyphs = false;
    for (int x = 0; x < 80 * cw && !glyphs; ++x) glyphs = shot.At(x, ch / 2) != 0;
    if (!glyphs) return "no glyphs on the top row";
    if (shot.SameBand(0, shot, ch, ch, 80 * cw)) return "the top rows alike";
    for (int r = 2; r < rows - 2; ++r) {
      if (!shot.SameBand((r - 2) * ch, shot, r * ch, ch, 80 * cw)) {
        return "row " + std::to_string(r);
      }
    }
    return "";
  };
  std::string wrong = "no shot";
  for (int tries = 0; tries < 40 && !wrong.empty(); ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    wrong = fault(s->Screenshot());
  }
  EXPECT_EQ(wrong, "");
  s->Key("ctrl+c");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("title") == "(Inactive KOVA)";
  })) << s->Probe().Field("title")
      << Rows(s->Probe());
  p = s->Probe();
  for (const std::string& row : p.rows) EXPECT_EQ(row.find("File(s) typed"), std::string::npos);
  s->SendClose();
  EXPECT_EQ(s->WaitExit(), 255);
}

TEST_F(DesktopWindow, CtrlCLeavesAnInactiveWindowThatCloses) {
  auto s = Start();
  if (!s->Ready()) return;
  s->Key("ctrl+c");
  ASSERT_TRUE(
      s->WaitProbe([](const WindowProbe& p) { return p.Field("title") == "(Inactive KOVA)"; }));
  EXPECT_EQ(s->Title(), "(Inactive KOVA)");
  EXPECT_TRUE(s->Running());
  s->SendClose();
  EXPECT_EQ(s->WaitExit(), 255);
}

TEST_F(DesktopWindow, TwoCopiesShareAChangedBackground) {
  auto first = Start();
  if (!first->Ready()) return;
  first->Type("COLOR 255 255 255 0 0 128");
  first->Key("Return");
  ASSERT_TRUE(first->WaitRow("C:\\>COLOR"));
  auto second = Start({}, "", first.get());
  if (!second->Ready()) return;
  second->Move(520, 440);  // no window manager places it: the two must not overlap
  second->Type("VER");
  second->Key("Return");
  ASSERT_TRUE(second->WaitRow("KOVA Version"));
  for (DesktopSession* s : {first.get(), second.get()}) {
    ASSERT_TRUE(s->WaitDrawn());
    WindowProbe p = s->Probe();
    int ch = Field(p, "cell", 1);
    Shot shot = s->Screenshot();
    // Well below the text: the shared background, exact.
    EXPECT_EQ(shot.At(5, 20 * ch), 0x000080u) << Rows(p);
  }
  // The second copy may not change it.
  second->Type("COLOR 1 2 3 4 5 6");
  second->Key("Return");
  EXPECT_TRUE(second->WaitRow("BackgroundColor may not be set when another instance is present"));
}

TEST_F(DesktopWindow, HelpOpensAWindowOfItsOwnThatExitCloses) {
  auto s = Start();
  if (!s->Ready()) return;
  s->Type("HELP");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) { return p.Field("help") == "open"; }));
  EXPECT_TRUE(
      s->WaitProbe([&](const WindowProbe&) { return s->CountWindowsTitled("KOVA Help") == 1; }));
  // The shell goes on beside it.
  s->Type("VER");
  s->Key("Return");
  EXPECT_TRUE(s->WaitRow("KOVA Version 1.00"));
  s->Type("EXIT");
  s->Key("Return");
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST_F(DesktopWindow, SelectedTextCopiesAndPastesAsTyped) {
  auto s = Start();
  if (!s->Ready()) return;
  s->Type("VER");
  s->Key("Return");
  ASSERT_TRUE(s->WaitRow("KOVA Version 1.00"));
  WindowProbe p = s->Probe();
  int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
  int row = -1;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    if (p.rows[i].rfind("DOS Version", 0) == 0) row = static_cast<int>(i);
  }
  ASSERT_GE(row, 0) << Rows(p);
  s->Drag(cw / 2, row * ch + ch / 2, 3 * cw - 1, row * ch + ch / 2);  // "DOS"
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("selection") == "shown"; }));
  s->Key("ctrl+Insert");
  s->Key("shift+Insert");
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.HasRow("C:\\>DOS"); }))
      << Rows(s->Probe());
}

TEST_F(DesktopWindow, APastedBlockRunsLineByLineAndIsNeverCut) {
  auto s = Start();
  if (!s->Ready()) return;
  std::string commands;
  for (int i = 1; i <= 12; ++i) commands += "MD DIRNUM" + std::to_string(i) + "\r\n";
  s->driveC().Write("cmds.txt", commands);  // 12 lines, far more than 64 keys
  s->Type("TYPE CMDS.TXT");
  s->Key("Return");
  ASSERT_TRUE(s->WaitRow("MD DIRNUM12"));
  WindowProbe p = s->Probe();
  int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
  int first = -1, last = -1;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    if (p.rows[i] == "MD DIRNUM1") first = static_cast<int>(i);
    if (p.rows[i] == "MD DIRNUM12") last = static_cast<int>(i);
  }
  ASSERT_TRUE(first >= 0 && last > first) << Rows(p);
  // Selected with the mouse (the primary selection), pasted with the middle button.
  s->Drag(cw / 2, first * ch + ch / 2, 20 * cw, last * ch + ch / 2);
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("selection") == "shown"; }));
  s->Click(10 * cw, (last + 2) * ch, 2);
  ASSERT_TRUE(s->WaitRow("C:\\>MD DIRNUM12", 10000)) << Rows(s->Probe());
  // The prompts of the pasted lines scrolled the selected text away: the selection ended.
  EXPECT_EQ(s->Probe().Field("selection"), "none") << Rows(s->Probe());
  // The last line had no line break after it: it waits at the prompt until Enter.
  EXPECT_FALSE(s->driveC().Exists("dirnum12"));
  s->Key("Return");
  EXPECT_TRUE(s->WaitProbe([&](const WindowProbe&) { return s->driveC().Exists("dirnum12"); }));
  for (int i = 1; i <= 12; ++i) {
    EXPECT_TRUE(s->driveC().Exists("dirnum" + std::to_string(i))) << i;
  }
}

TEST_F(DesktopWindow, AStartedProgramIsShownLiveTakesKeysAndItsTextStays) {
  auto s = Start();
  if (!s->Ready()) return;
  s->Type("cat");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) { return p.Field("program") == "running"; }));
  s->Type("hello there");
  s->Key("Return");
  // The terminal echoes the line and cat writes it back: both show while it runs.
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return std::count(p.rows.begin(), p.rows.end(), "hello there") == 2;
  })) << Rows(s->Probe());
  s->Key("ctrl+d");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("program") == "none" && p.HasRow("WinExec successful") &&
           p.HasRow("hello there");
  })) << Rows(s->Probe());
  // Ctrl+C reaches the program through its terminal; the shell goes on.
  s->Type("sleep 30");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) { return p.Field("program") == "running"; }));
  s->Key("ctrl+c");
  EXPECT_TRUE(s->WaitRow("sleep ended by signal 2 (Interrupt)")) << Rows(s->Probe());
  EXPECT_EQ(s->Title(), "KOVA");
  s->Type("VER");
  s->Key("Return");
  EXPECT_TRUE(s->WaitRow("DOS Version 5.0"));
}

TEST_F(DesktopWindow, AProgramKeepsItsColoursWhileItRunsAndClosingHangsItUp) {
  auto s = Start();
  if (!s->Ready()) return;
  // A program of its own: red text, then it waits for input.
  s->driveC().Write("redtext", "#!/bin/sh\nprintf '\\033[31mRED RED RED\\033[0m\\n'\ncat\n");
  chmod((s->driveC() / "redtext").c_str(), 0755);
  s->Type("redtext");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("program") == "running" && p.HasRow("RED RED RED");
  })) << Rows(s->Probe());
  WindowProbe p = s->Probe();
  int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
  bool red = false;
  for (int tries = 0; tries < 50 && !red; ++tries) {
    Shot shot = s->Screenshot();
    for (int y = 0; y < ch && !red; ++y) {
      for (int x = 0; x < 11 * cw && !red; ++x) {
        uint32_t c = shot.At(x, y);
        red = ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
      }
    }
    if (!red) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(red) << "the program's red is drawn";
  s->SendClose();
  EXPECT_EQ(s->WaitExit(), 255);
  // SIGTERM counts as Close while a program runs too.
  auto t = Start();
  if (!t->Ready()) return;
  t->Type("sleep 30");
  t->Key("Return");
  ASSERT_TRUE(t->WaitProbe([](const WindowProbe& q) { return q.Field("program") == "running"; }));
  t->Signal(SIGTERM);
  EXPECT_EQ(t->WaitExit(), 255);
}

TEST_F(DesktopWindow, AFontThatDoesNotExistFallsBack) {
  struct Case {
    const char* font;
    bool used;
  };
  std::string defaultFont;
  int defaultHeight = 0;
  {
    auto s = Start();
    if (!s->Ready()) return;
    defaultFont = s->Probe().Field("font");
    defaultHeight = Field(s->Probe(), "cell", 1);
  }
  for (Case c : {Case{"No Such Font Family 12", false}, Case{"Monospace 400", false},
                 Case{"Monospace -3", false}, Case{"", false}, Case{"Monospace 22", true},
                 Case{"Monospace 30px", true}}) {
    SCOPED_TRACE(c.font);
    auto s = Start({}, std::string("[Window]\nFont=") + c.font + "\n");
    if (!s->Ready()) return;
    WindowProbe p = s->Probe();
    if (c.used) {
      EXPECT_EQ(p.Field("font"), c.font);
      EXPECT_GT(Field(p, "cell", 1), defaultHeight);
    } else {
      EXPECT_EQ(p.Field("font"), defaultFont);
    }
  }
}

TEST_F(DesktopWindow, TheDisplayGoingAwayEndsTheShellAsCloseWould) {
  auto s = Start();
  if (!s->Ready()) return;
  s->Disconnect();
  display_.Kill();
  EXPECT_EQ(s->WaitExit(), 255);
}

}  // namespace
}  // namespace kova::test
