// Scrolling by hand in the whole shell: the scroll keys, scroll-bar requests and the size
// limits. Each step is checked against the view, the scroll bars and the picture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {
namespace {

// The same values as the Windows SB_ codes. Both bars use them: on the horizontal one LineUp and
// PageUp go left, and Top goes to column 0.
enum : unsigned {
  LineUp = 0,
  LineDown = 1,
  PageUp = 2,
  PageDown = 3,
  ThumbPosition = 4,
  ThumbTrack = 5,
  Top = 6,
  Bottom = 7,
  EndScroll = 8,
};

// The screen cell shown in the window's top left corner, counted from 0.
struct View {
  int col = 0, row = 0;
};

// The reply gives the cursor before the view, so the cursor's two numbers are read only to get
// past them.
View ViewOf(ShellSession& sh) {
  std::istringstream in(sh.Ask("cursor"));
  int cursorCol = 0, cursorRow = 0;
  View v;
  in >> cursorCol >> cursorRow >> v.col >> v.row;
  return v;
}

// A screen whose rows all differ sideways: 40 prompts of 62 characters each.
SessionOptions Lined(int width, int height) {
  // The 62 characters overrun a 45-column window but not the 80-column screen: at column 35 the
  // view holds the last 27 of them, then blanks.
  return SessionOptions{
      .settings = {"Prompt=abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      .width = width,
      .height = height};
}

// The prompt already there and 39 more make the 40. Both bars are then sent to their start, so
// that the steps begin from 0, 0 wherever typing left the view.
void FillAndGoHome(ShellSession& sh) {
  sh.Type(std::string(39, '\r'));
  sh.Scroll(true, Top);
  sh.Scroll(false, Top);
}

// The view is where the step says, the bars show it, and the picture shows those cells.
void ExpectView(ShellSession& sh, View want, int width, const std::string& step) {
  View v = ViewOf(sh);
  EXPECT_EQ(v.col, want.col) << step;
  EXPECT_EQ(v.row, want.row) << step;
  Picture p = sh.Dump();
  EXPECT_EQ(p.hbarPos, want.col) << step;
  EXPECT_EQ(p.vbarPos, want.row) << step;
  std::vector<std::string> screen = sh.Screen();
  for (size_t i = 0; i < p.rows.size(); ++i) {
    std::string row = screen[want.row + i];
    // A row that ends before the view's first column counts as empty; substr would throw for a
    // start past the end.
    row = row.size() > static_cast<size_t>(want.col) ? row.substr(want.col, width) : "";
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(p.rows[i], row) << step << " row " << i;
  }
}

TEST(ScrollKeys, MoveTheViewByLinesPagesAndToTheEnds) {
  // 45 columns and 20 rows visible of 80 by 100: the view goes to 35 sideways, 80 down.
  struct Step {
    const char* key;
    bool ctrl;
    View view;
  };
  // Each step starts where the one before it ended, so their order matters. Ctrl with LEFT or
  // RIGHT moves half the width, 45 / 2 = 22: the second step would reach 44 and is held to 80 - 45
  // = 35. NEXT and PRIOR move the full 20 rows.
  const Step steps[] = {
      {"RIGHT", true, {22, 0}},
      {"RIGHT", true, {35, 0}},
      {"LEFT", true, {13, 0}},
      {"LEFT", false, {12, 0}},
      {"RIGHT", false, {13, 0}},
      {"NEXT", false, {13, 20}},
      {"NEXT", false, {13, 40}},
      {"DOWN", false, {13, 41}},
      {"PRIOR", false, {13, 21}},
      {"UP", false, {13, 20}},
      {"HOME", false, {0, 20}},
      {"END", false, {35, 20}},
      {"END", true, {35, 80}},
      {"NEXT", false, {35, 80}},
      {"DOWN", false, {35, 80}},
      {"HOME", true, {35, 0}},
      {"UP", false, {35, 0}},
      {"PRIOR", false, {35, 0}},
      {"LEFT", true, {13, 0}},
      {"DOWN", false, {13, 1}},
      // Keys of the table held with the other Ctrl state do nothing.
      {"UP", true, {13, 1}},
      {"DOWN", true, {13, 1}},
      {"PRIOR", true, {13, 1}},
      {"NEXT", true, {13, 1}},
  };
  ShellSession sh(Lined(45, 20));
  FillAndGoHome(sh);
  for (const Step& s : steps) {
    sh.Key(s.key, s.ctrl);
    ExpectView(sh, s.view, 45, std::string(s.ctrl ? "Ctrl+" : "") + s.key);
  }
}

TEST(ScrollBars, TrackingTheThumbWaitsForItsRelease) {
  struct Step {
    bool vertical;
    unsigned code;
    int pos;
    View view;
  };
  // These steps build on each other too. With 25 rows the lowest view is 100 - 25 = 75, where
  // position 500 ends up; -3 ends at 0. PageDown sideways goes from 10 to 32, then to 35 instead
  // of 54. EndScroll and the unlisted code 99 leave the view alone.
  const Step steps[] = {
      {true, ThumbTrack, 40, {0, 0}},   {true, ThumbPosition, 40, {0, 40}},
      {false, ThumbTrack, 10, {0, 40}}, {false, ThumbPosition, 10, {10, 40}},
      {true, EndScroll, 0, {10, 40}},   {true, ThumbPosition, 500, {10, 75}},
      {false, PageDown, 0, {32, 75}},   {false, PageDown, 0, {35, 75}},
      {false, PageUp, 0, {13, 75}},     {false, LineUp, 0, {12, 75}},
      {true, PageUp, 0, {12, 50}},      {true, LineDown, 0, {12, 51}},
      {true, Top, 0, {12, 0}},          {true, LineUp, 0, {12, 0}},
      {true, Bottom, 0, {12, 75}},      {false, Bottom, 0, {35, 75}},
      {false, Top, 0, {0, 75}},         {false, ThumbPosition, -3, {0, 75}},
      {true, 99, 7, {0, 75}},
  };
  ShellSession sh(Lined(45, 25));
  FillAndGoHome(sh);
  for (const Step& s : steps) {
    sh.Scroll(s.vertical, s.code, s.pos);
    ExpectView(sh, s.view, 45,
               std::string(s.vertical ? "v " : "h ") + std::to_string(s.code) + " " +
                   std::to_string(s.pos));
  }
}

TEST(SizeLimits, FollowTheScreenSizeAndTheDisplay) {
  // The headless display is 500 by 200 with scroll bars of one cell and no frame or caption.
  struct Case {
    std::vector<std::string> settings;
    std::vector<std::string> limits;
  };
  // The largest size is the screen plus one cell for a scroll bar each way, cut to the display: 80
  // + 1 by 100 + 1 by default, while 1000 + 1 is cut to 500 and 300 + 1 to 200.
  const Case cases[] = {
      {{}, {"max 81 101", "mintrack 17 5", "maxtrack 81 101"}},
      {{"ScreenWidth=1000", "ScreenHeight=30"}, {"max 500 31", "mintrack 17 5", "maxtrack 500 31"}},
      {{"ScreenWidth=20", "ScreenHeight=300"}, {"max 21 200", "mintrack 17 5", "maxtrack 21 200"}},
  };
  for (const Case& c : cases) {
    ShellSession sh({.settings = c.settings});
    EXPECT_EQ(sh.Limits(), c.limits) << Joined(c.settings);
  }
}

TEST(SizeLimits, TheSmallestWindowShowsSixteenColumnsByFourRows) {
  ShellSession sh(Lined(80, 25));
  FillAndGoHome(sh);
  std::vector<std::string> limits = sh.Limits();
  ASSERT_EQ(limits.size(), 3u);
  int w = 0, h = 0;
  // Past the nine characters of "mintrack " stand the width and height, 17 and 5.
  std::istringstream(limits[1].substr(9)) >> w >> h;
  sh.Resize(w - 1, h - 1);  // less the two scroll bars
  Picture p = sh.Dump();
  ASSERT_EQ(p.rows.size(), 4u);
  EXPECT_EQ(p.rows[0], "abcdefghijklmnop");
  EXPECT_EQ(p.hbarMax, 80 - 16);
  EXPECT_EQ(p.vbarMax, 100 - 4);
  ExpectView(sh, View{0, 0}, 16, "smallest");
}

TEST(SizeLimits, AShrunkWindowKeepsThePromptInView) {
  ShellSession sh;
  for (int i = 0; i < 10; ++i) sh.Run("VER");  // the prompt on row 20
  // Row 20 lies below a window of 5 or 4 rows at the top of the screen, so the view has to move
  // for the prompt to show.
  for (auto [w, h] : {std::pair{80, 5}, {16, 4}, {80, 25}}) {
    sh.Resize(w, h);
    Picture p = sh.Dump();
    ASSERT_FALSE(p.rows.empty());
    std::string last;
    for (const std::string& row : p.rows) {
      if (!row.empty()) last = row;
    }
    EXPECT_EQ(last.rfind("C:\\>", 0), 0u) << w << "x" << h << "\n" << Joined(p.rows);
  }
}

TEST(SizeLimits, AHugeOrNegativeClientIsHeldToWhatATerminalReportsAtMost) {
  ShellSession sh;
  // 2147483647 is the largest int, so adding even one cell for a scroll bar would overflow it. The
  // ordinary size comes last, to show that the session still works after the extreme ones.
  for (auto [w, h] : {std::pair{100000, 100000}, {2147483647, 3}, {-5, -5}, {80, 25}}) {
    sh.Resize(w, h);
    Picture p = sh.Run("VER");
    ASSERT_TRUE(sh.Running()) << w << "x" << h;
    EXPECT_LE(p.rows.size(), 1000u) << w << "x" << h;
  }
  EXPECT_NE(Joined(sh.Dump().rows).find("KOVA Version"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
