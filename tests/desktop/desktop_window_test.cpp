// The desktop window end to end: the real `kova --window` on a virtual display, typed at
// with xdotool, read back from its X properties, its pixels and its probe file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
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

// The box around every pixel of a shot that is not the background, within w x h, but
// for the caret's cell (it blinks) of the probe, at this scale.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};
Box TextBox(const Shot& shot, int w, int h, uint32_t background, const WindowProbe& p, int scale) {
  std::vector<int> caret = p.Numbers("caret"), cell = p.Numbers("cell");
  int cx = caret.size() == 2 ? caret[0] * scale : -1, cy = caret.size() == 2 ? caret[1] : 0;
  int cw = cell.size() == 3 ? cell[0] * scale : 0;
  int top = cell.size() == 3 ? (cy - cell[2]) * scale : 0, bottom = top + cell[1] * scale;
  Box b;
  for (int y = 0; y < std::min(h, shot.height); ++y) {
    for (int x = 0; x < std::min(w, shot.width); ++x) {
      if (shot.At(x, y) == background) continue;
      if (x >= cx && x < cx + cw && y >= top && y < bottom) continue;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

// At a device scale of 2 or 3 every frame is the picture of scale 1 at that scale: the
// first one, those after typed keys (drawn where the caret is), after a scroll and after
// CLS; and the glyphs are drawn at the display's resolution, not a small picture blown up.
TEST_F(DesktopWindow, EveryFrameIsDrawnAtTheDeviceScale) {
  constexpr uint32_t Background = 0x000080;
  std::vector<std::string> colours = {"TextColor=255 255 0", "BackgroundColor=0 0 128"};
  Box plain[2];  // at scale 1: the first screen, and after CLS with "xyz" typed
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE("GDK_SCALE=" + std::to_string(scale));
    auto s = std::make_unique<DesktopSession>(
        display_, colours, "", nullptr,
        std::map<std::string, std::string>{{"GDK_SCALE", std::to_string(scale)}});
    ASSERT_TRUE(s->Ready());
    ASSERT_TRUE(s->WaitDrawn());
    WindowProbe p = s->Probe();
    int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
    int clientW = Field(p, "client", 0), clientH = Field(p, "client", 1);
    Shot first = s->Screenshot();
    // What the display shows of the client area (the screen may cut the window short).
    int shownH = std::min(clientH * scale, first.height);
    ASSERT_GT(shownH, 4 * ch * scale);
    Box box = TextBox(first, clientW * scale, clientH * scale, Background, p, scale);
    ASSERT_FALSE(box.Empty());
    if (scale == 1) plain[0] = box;
    // The same picture: the prompt's box at scale times its place at scale 1 (a glyph's
    // edge may fall a pixel or two otherwise at the finer resolution).
    EXPECT_NEAR(box.left, plain[0].left * scale, 2 * scale);
    EXPECT_NEAR(box.top, plain[0].top * scale, 2 * scale);
    EXPECT_NEAR(box.right, plain[0].right * scale, 2 * scale);
    EXPECT_NEAR(box.bottom, plain[0].bottom * scale, 2 * scale);
    // Typed text lands where the caret was, in the caret's row.
    for (const char* step : {"abc", "CLS"}) {
      SCOPED_TRACE(step);
      if (std::string(step) == "CLS") {
        s->Key("Escape");  // the typed "xyz" goes
        s->Type("CLS");
        s->Key("Return");
        ASSERT_TRUE(s->WaitProbe(
            [](const WindowProbe& q) { return q.rows.size() > 0 && q.rows[0] == "C:\\>"; }));
      }
      ASSERT_TRUE(s->WaitDrawn());
      WindowProbe before = s->Probe();
      int caretX = Field(before, "caret", 0), caretY = Field(before, "caret", 1);
      int row = caretY / ch;
      s->Type("xyz");
      ASSERT_TRUE(s->WaitProbe([&](const WindowProbe& q) {
        return q.Field("drawn") == "1" && Field(q, "caret", 0) == caretX + 3 * cw;
      }));
      Shot shot = s->Screenshot();
      Box typed = TextBox(shot, clientW * scale, clientH * scale, Background, s->Probe(), scale);
      // Within the three cells right of the old caret: text, in the caret's row only.
      Box cells;
      for (int y = 0; y < shownH; ++y) {
        for (int x = caretX * scale; x < (caretX + 3 * cw) * scale; ++x) {
          if (shot.At(x, y) == Background) continue;
          cells.left = std::min(cells.left, x), cells.right = std::max(cells.right, x);
          cells.top = std::min(cells.top, y), cells.bottom = std::max(cells.bottom, y);
        }
      }
      ASSERT_FALSE(cells.Empty());
      EXPECT_GE(cells.top, row * ch * scale);
      EXPECT_LT(cells.bottom, (row + 1) * ch * scale);
      if (std::string(step) == "CLS") {
        EXPECT_EQ(row, 0);
        // After CLS: nothing below the first row, and the same box as at scale 1.
        EXPECT_LT(typed.bottom, ch * scale);
        if (scale == 1) plain[1] = typed;
        EXPECT_NEAR(typed.right, plain[1].right * scale, 2 * scale);
        EXPECT_NEAR(typed.bottom, plain[1].bottom * scale, 2 * scale);
      }
      if (scale > 1) {
        // Drawn at the display's resolution: some square of scale x scale pixels in the
        // text is not of one colour, as it would be in a picture blown up.
        bool fine = false;
        for (int y = cells.top; y + scale <= cells.bottom && !fine; y += scale) {
          for (int x = cells.left; x + scale <= cells.right && !fine; x += scale) {
            for (int k = 1; k < scale * scale && !fine; ++k) {
              fine = shot.At(x + k % scale, y + k / scale) != shot.At(x, y);
            }
          }
        }
        EXPECT_TRUE(fine);
      }
    }
    // Scrolled back and forth: the rows are drawn at the scale as before.
    s->Key("Escape");
    s->Key("ctrl+Home");
    s->Key("ctrl+End");
    s->Type("VER");
    s->Key("Return");
    ASSERT_TRUE(s->WaitRow("DOS Version"));
    ASSERT_TRUE(s->WaitDrawn());
    WindowProbe after = s->Probe();
    Shot shot = s->Screenshot();
    int verRow = -1;
    for (size_t i = 0; i < after.rows.size(); ++i) {
      if (after.rows[i].rfind("DOS Version", 0) == 0) verRow = static_cast<int>(i);
    }
    ASSERT_GE(verRow, 0) << Rows(after);
    bool text = false;
    for (int y = verRow * ch * scale; y < (verRow + 1) * ch * scale && !text; ++y) {
      for (int x = 0; x < 3 * cw * scale && !text; ++x) text = shot.At(x, y) != Background;
    }
    EXPECT_TRUE(text) << "the row of DOS Version at " << scale << "x";
  }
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
  // The middle button takes the thumb where it is pressed and drags it: the view follows
  // while it is held, and stays where it is let go.
  s->Button(clientW + 4, clientH / 4, 2, true);
  s->Button(clientW + 4, 20, 2, true);
  EXPECT_TRUE(s->WaitProbe([&](const WindowProbe& q) {
    return Field(q, "vbar", 2) < pos - 3 && !q.HasRow("bytes free");
  })) << s->Probe().Field("vbar");
  int held = Field(s->Probe(), "vbar", 2);
  s->Button(clientW + 4, 20, 2, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(s->WaitProbe([&](const WindowProbe& q) { return Field(q, "vbar", 2) == held; }))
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
    int beeps = Field(s->Probe(), "beeps", 0);
    s->SendClose();
    // Refused, and heard once.
    EXPECT_TRUE(s->WaitProbe([&](const WindowProbe& p) { return Field(p, "beeps", 0) > beeps; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Field(s->Probe(), "beeps", 0), beeps + 1);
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

// The inactive window says so on its last row, as the terminal's does, with how to close
// it and a close box; each of the ways closes it.
TEST_F(DesktopWindow, CtrlCLeavesAnInactiveWindowThatCloses) {
  for (const char* way : {"the window manager", "the close box", "the window menu"}) {
    SCOPED_TRACE(way);
    auto s = Start();
    if (!s->Ready()) return;
    s->Key("ctrl+c");
    ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
      return p.Field("title") == "(Inactive KOVA)" && p.Field("drawn") == "1";
    }));
    EXPECT_EQ(s->Title(), "(Inactive KOVA)");
    WindowProbe p = s->Probe();
    EXPECT_EQ(p.Field("caption"), " (Inactive KOVA)  Click [X] or press Alt+Space, C to close");
    EXPECT_TRUE(s->Running());
    int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
    int cols = Field(p, "client", 0) / cw, last = Field(p, "client", 1) / ch - 1;
    // Dark on light, the close box at the right end.
    bool shown = false;
    for (int i = 0; i < 50 && !shown; ++i) {
      Shot shot = s->Screenshot();
      shown = shot.At(cw / 2, last * ch + 1) == 0xC0C0C0u &&
              shot.At((cols - 3) * cw + 1, last * ch + 1) == 0x000080u;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(shown);
    if (std::string(way) == "the window manager") {
      s->SendClose();
    } else if (std::string(way) == "the close box") {
      s->Click((cols - 2) * cw + cw / 2, last * ch + ch / 2);
    } else {
      s->Key("alt+space");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      s->Key("c");
    }
    EXPECT_EQ(s->WaitExit(), 255);
  }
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

// Selection while a program runs, from its screen: a drag, a double click (a word) and
// a triple click (a row) become the primary selection, drawn inverted; Ctrl+Shift+C
// copies and Ctrl+Shift+V pastes, and neither is a break.
TEST_F(DesktopWindow, SelectionInAProgramCopiesAndPastes) {
  constexpr uint32_t Fg = 0xFFFF00;
  auto s = Start({"TextColor=255 255 0", "BackgroundColor=0 0 128"});
  if (!s->Ready()) return;
  if (!s->ReadSelection("primary")) GTEST_SKIP() << "xclip is not installed";
  s->driveC().Write("words",
                    "#!/bin/sh\nprintf '\\033[H\\033[2Jalpha beta C:\\\\DOS\\\\X.TXT\\n"
                    "second line here\\n'\ncat\n");
  chmod((s->driveC() / "words").c_str(), 0755);
  s->Type("words");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("program") == "running" && p.HasRow("second line here");
  })) << Rows(s->Probe());
  WindowProbe p = s->Probe();
  int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
  auto at = [&](int col, int row) { return std::pair{col * cw + cw / 2, row * ch + ch / 2}; };
  auto primaryIs = [&](const std::string& want) {
    for (int i = 0; i < 100; ++i) {
      if (s->ReadSelection("primary") == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  };
  struct Case {
    const char* name;
    int col, row, clicks;
    const char* want;
  };
  for (const Case& c : {Case{"double click", 7, 0, 2, "beta"},
                        Case{"double click on a path", 14, 0, 2, "C:\\DOS\\X.TXT"},
                        Case{"triple click", 3, 1, 3, "second line here"}}) {
    SCOPED_TRACE(c.name);
    auto [x, y] = at(c.col, c.row);
    s->Click(x, y, 1);
    for (int k = 1; k < c.clicks; ++k) s->Click(x, y, 1);
    EXPECT_TRUE(primaryIs(c.want)) << s->ReadSelection("primary").value_or("");
  }
  // A drag over "alpha", and the selection drawn inverted: its cells' corners in the
  // text colour.
  auto [x1, y1] = at(0, 0);
  auto [x2, y2] = at(4, 0);
  s->Drag(x1, y1, x2, y2);
  EXPECT_TRUE(primaryIs("alpha"));
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("selection") == "shown"; }));
  bool inverted = false;
  for (int i = 0; i < 50 && !inverted; ++i) {
    Shot shot = s->Screenshot();
    inverted = shot.At(0, 0) == Fg && shot.At(4 * cw + 1, 1) == Fg && shot.At(6 * cw + 1, 1) != Fg;
    if (!inverted) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(inverted);
  // Ctrl+Shift+C copies, and the program goes on; Ctrl+Shift+V pastes into it.
  s->Key("ctrl+shift+c");
  bool copied = false;
  for (int i = 0; i < 100 && !copied; ++i) {
    copied = s->ReadSelection("clipboard") == "alpha";
    if (!copied) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(copied) << s->ReadSelection("clipboard").value_or("");
  s->Key("ctrl+shift+v");
  s->Key("Return");
  // The terminal echoes the pasted line and cat writes it back.
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& q) {
    return q.Field("program") == "running" &&
           std::count(q.rows.begin(), q.rows.end(), "alpha") == 2;
  })) << Rows(s->Probe());
  s->Key("ctrl+d");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("program") == "none"; }));
  // At the shell too: Ctrl+Shift+C is no break.
  s->Key("ctrl+shift+c");
  s->Type("VER");
  s->Key("Return");
  EXPECT_TRUE(s->WaitRow("DOS Version 5.0"));
  EXPECT_EQ(s->Title(), "KOVA");
}

// A selection stays with its text when the view scrolls, drawn where the text went, and
// copies whole.
TEST_F(DesktopWindow, ASelectionSurvivesScrolling) {
  constexpr uint32_t Fg = 0xFFFF00;
  auto s = Start({"TextColor=255 255 0", "BackgroundColor=0 0 128"});
  if (!s->Ready()) return;
  s->Type("VER");
  s->Key("Return");
  ASSERT_TRUE(s->WaitRow("DOS Version 5.0"));
  ASSERT_TRUE(s->WaitDrawn());
  WindowProbe p = s->Probe();
  int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
  int row = -1;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    if (p.rows[i].rfind("DOS Version", 0) == 0) row = static_cast<int>(i);
  }
  ASSERT_GE(row, 1) << Rows(p);
  s->Drag(cw / 2, row * ch + ch / 2, 3 * cw - 1, row * ch + ch / 2);  // "DOS"
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("selection") == "shown"; }));
  int pos = Field(s->Probe(), "vbar", 2);
  s->Key("Down");
  ASSERT_TRUE(s->WaitProbe([&](const WindowProbe& q) {
    return Field(q, "vbar", 2) == pos + 1 && q.Field("drawn") == "1";
  }));
  EXPECT_EQ(s->Probe().Field("selection"), "shown");
  bool moved = false;
  for (int i = 0; i < 50 && !moved; ++i) {
    Shot shot = s->Screenshot();
    moved = shot.At(0, (row - 1) * ch) == Fg && shot.At(0, row * ch) != Fg;
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(moved) << "drawn inverted one row higher";
  s->Key("ctrl+Insert");
  s->Key("shift+Insert");
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.HasRow("C:\\>DOS"); }))
      << Rows(s->Probe());
  // Output that changes the text under it ends it.
  s->Key("Escape");
  s->Type("CLS");
  s->Key("Return");
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("selection") == "none"; }));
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
  // The prompts of the pasted lines scrolled the view, not the text under the selection:
  // it is still there.
  EXPECT_EQ(s->Probe().Field("selection"), "shown") << Rows(s->Probe());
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

// Keys reach a started program as xterm sends them in the modes it set: here application
// cursor keys, as less and vim switch on. The program shows the bytes of each key.
TEST_F(DesktopWindow, KeysReachAProgramAsItsModesSay) {
  auto s = Start();
  if (!s->Ready()) return;
  s->driveC().Write("keybytes",
                    "#!/bin/sh\nprintf '\\033[?1h'\nstty raw -echo\nprintf 'READY\\r\\n'\n"
                    "while :; do\n"
                    "  k=$(dd bs=16 count=1 2>/dev/null | od -An -tx1 | tr -d '\\n')\n"
                    "  [ \"$k\" = \" 71\" ] && break\n"
                    "  printf 'KEY%s\\r\\n' \"$k\"\n"
                    "done\nstty sane\n");
  chmod((s->driveC() / "keybytes").c_str(), 0755);
  s->Type("keybytes");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("program") == "running" && p.HasRow("READY");
  })) << Rows(s->Probe());
  const std::pair<const char*, std::string> keys[] = {
      {"Up", "KEY 1b 4f 41"},        {"ctrl+Up", "KEY 1b 5b 31 3b 35 41"},
      {"F6", "KEY 1b 5b 31 37 7e"},  {"F10", "KEY 1b 5b 32 31 7e"},
      {"shift+Tab", "KEY 1b 5b 5a"}, {"shift+Delete", "KEY 1b 5b 33 3b 32 7e"},
      {"alt+x", "KEY 1b 78"},        {"ctrl+a", "KEY 01"},
  };
  for (const auto& [key, row] : keys) {
    s->Key(key);
    std::string want = row;
    EXPECT_TRUE(s->WaitProbe([&](const WindowProbe& p) { return p.HasRow(want); }))
        << key << "\n"
        << Rows(s->Probe());
  }
  s->Type("q");
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& p) { return p.Field("program") == "none"; }));
}

// A paste into a started program comes as a terminal sends it: between the bracketed-
// paste markers once the program asked for them (as vim and readline do), plain otherwise.
// The text is picked from the program's own screen and pasted with the middle button.
TEST_F(DesktopWindow, APasteReachesAProgramBracketedOnlyWhenItAsked) {
  auto s = Start();
  if (!s->Ready()) return;
  struct Case {
    const char* name;
    const char* mode;
    int bytes;
    const char* row;
  };
  for (const Case& c : {Case{"brackets", "\\033[?2004h", 19, "GOT ^[[200~PASTEME^[[201~"},
                        Case{"plain", "", 7, "GOT PASTEME"}}) {
    SCOPED_TRACE(c.name);
    s->driveC().Write(c.name, std::string("#!/bin/sh\nprintf '\\033[H\\033[2JPASTEME\\n") + c.mode +
                                  "'\nstty raw -echo min " + std::to_string(c.bytes) +
                                  "\nprintf 'READY\\r\\n'\n"
                                  "printf 'GOT %s\\r\\n' \"$(dd bs=64 count=1 2>/dev/null | "
                                  "cat -v)\"\nstty sane\nsleep 30\n");
    chmod((s->driveC() / c.name).c_str(), 0755);
    s->Type(c.name);
    s->Key("Return");
    ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
      return p.Field("program") == "running" && p.HasRow("READY");
    })) << Rows(s->Probe());
    WindowProbe p = s->Probe();
    int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
    for (int k = 0; k < 3; ++k) s->Click(cw / 2, ch / 2, 1);  // row 0, "PASTEME"
    ASSERT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("selection") == "shown"; }));
    s->Click(cw / 2, 4 * ch + ch / 2, 2);
    std::string want = c.row;
    EXPECT_TRUE(s->WaitProbe([&](const WindowProbe& q) { return q.HasRow(want); }))
        << Rows(s->Probe());
    s->Key("ctrl+c");  // ends the sleep
    EXPECT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("program") == "none"; }));
  }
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

// A started program's attributes drawn as xterm draws them, each on a row of its own,
// told apart from the same text drawn plain; wide characters take two cells and a
// combining mark joins its letter's cell.
TEST_F(DesktopWindow, AProgramsAttributesAreDrawn) {
  constexpr uint32_t Bg = 0x000080, Fg = 0xFFFF00;
  auto s = Start({"TextColor=255 255 0", "BackgroundColor=0 0 128"});
  if (!s->Ready()) return;
  struct Row {
    const char* name;
    const char* sgr;   // before the text
    const char* text;  // printf's form
  };
  const Row rows[] = {
      {"plain", "", "XHXH"},
      {"bold", "1", "XHXH"},
      {"dim", "2", "XHXH"},
      {"italic", "3", "XHXH"},
      {"underline", "4", "XHXH"},
      {"strike", "9", "XHXH"},
      {"reverse", "7", "XHXH"},
      {"invisible", "8", "XHXH"},
      {"green", "32", "XHXH"},
      {"green of 256, not dim", "38;5;2", "XHXH"},
      {"bold black on black", "1;30;40", "XHXH"},
      {"wide", "", "\\344\\270\\255\\346\\226\\207X"},
      {"combining", "", "e\\314\\201X"},
      {"plain e", "", "eX"},
      {"dim then normal", "2;22", "XHXH"},
  };
  std::string script = "#!/bin/sh\nprintf '\\033[H\\033[2J'\n";
  for (const Row& r : rows) {
    script += std::string("printf '\\033[") + r.sgr + "m" + r.text + "\\033[0m\\n'\n";
  }
  script += "printf 'ready'\ncat\n";
  s->driveC().Write("attrs", script);
  chmod((s->driveC() / "attrs").c_str(), 0755);
  s->Type("attrs");
  s->Key("Return");
  ASSERT_TRUE(s->WaitProbe([](const WindowProbe& p) {
    return p.Field("program") == "running" && p.HasRow("ready");
  })) << Rows(s->Probe());
  WindowProbe p = s->Probe();
  int cw = Field(p, "cell", 0), ch = Field(p, "cell", 1);
  EXPECT_EQ(p.rows[11], "\u4e2d\u6587X") << Rows(p);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the frame after the probe
  Shot shot = s->Screenshot();
  // The pixels of cells [first, first + count) of a row.
  auto band = [&](int row, int first, int count) {
    std::vector<uint32_t> out;
    for (int y = row * ch; y < (row + 1) * ch; ++y) {
      for (int x = first * cw; x < (first + count) * cw; ++x) out.push_back(shot.At(x, y));
    }
    return out;
  };
  auto ink = [&](const std::vector<uint32_t>& px) {
    return std::count_if(px.begin(), px.end(), [&](uint32_t c) { return c != Bg; });
  };
  // A pixel row of the band all of one colour across the four cells, other than the
  // background: a line drawn through the text.
  auto lineAt = [&](int row) {
    for (int y = row * ch; y < (row + 1) * ch; ++y) {
      bool all = true;
      for (int x = 0; x < 4 * cw && all; ++x) all = shot.At(x, y) == Fg;
      if (all) return y - row * ch;
    }
    return -1;
  };
  std::vector<uint32_t> plain = band(0, 0, 4);
  ASSERT_GT(ink(plain), 0);
  EXPECT_EQ(lineAt(0), -1);
  std::vector<uint32_t> bold = band(1, 0, 4);
  EXPECT_GT(ink(bold), ink(plain)) << "bold is the heavier face";
  std::vector<uint32_t> dim = band(2, 0, 4);
  EXPECT_GT(ink(dim), 0);
  EXPECT_EQ(std::count(dim.begin(), dim.end(), Fg), 0) << "dim has no full text colour";
  EXPECT_TRUE(std::count(dim.begin(), dim.end(), 0x7F7F40u) > 0) << "halfway to the background";
  std::vector<uint32_t> italic = band(3, 0, 4);
  EXPECT_NE(italic, plain);
  EXPECT_NE(italic, bold);
  int under = lineAt(4), strike = lineAt(5);
  EXPECT_GT(under, p.Numbers("cell")[2] - 1) << "underline below the baseline";
  EXPECT_GT(strike, 0);
  EXPECT_LT(strike, p.Numbers("cell")[2]) << "strike-through above the baseline";
  EXPECT_EQ(shot.At(0, 6 * ch), Fg) << "reverse: the text colour behind";
  EXPECT_EQ(ink(band(7, 0, 4)), 0) << "invisible";
  std::vector<uint32_t> green = band(8, 0, 4), indexed = band(9, 0, 4);
  EXPECT_EQ(green, indexed) << "a 256-colour index 2 is no dim";
  std::vector<uint32_t> boldBlack = band(10, 0, 4);
  EXPECT_TRUE(std::any_of(boldBlack.begin(), boldBlack.end(), [](uint32_t c) {
    return c != 0 && c != Bg;
  })) << "bold black is drawn bright";
  // Two wide characters fill four cells; the X is in the fifth.
  EXPECT_GT(ink(band(11, 4, 1)), 0);
  EXPECT_EQ(band(11, 4, 1), band(0, 0, 1)) << "X where a plain X is drawn";
  EXPECT_EQ(ink(band(11, 5, 1)), 0);
  // The mark over its e, in the e's cell: the X after it is in the second cell.
  EXPECT_NE(band(12, 0, 1), band(13, 0, 1));
  EXPECT_EQ(band(12, 1, 1), band(13, 1, 1));
  EXPECT_EQ(band(14, 0, 4), plain) << "22 ends dim";
  s->Key("ctrl+d");
  EXPECT_TRUE(s->WaitProbe([](const WindowProbe& q) { return q.Field("program") == "none"; }));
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
