// The real kova in tmux: the scroll keys and the mouse wheel move the view of a listing
// longer than the pane. The listing is thirty refused COLOR lines, each row telling where
// it lies on the character screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

constexpr int Lines = 30;  // screen rows 0 to 59, the last prompt on row 60

// The screen row shown at the top of the pane, worked out from the first command line in
// sight ("C:\>COLOR 1 nn" lies on row 2 (nn - 1)); -1 when none is in sight.
int TopRow(const std::vector<std::string>& pane) {
  for (size_t y = 0; y + 1 < pane.size(); ++y) {
    size_t at = pane[y].find("COLOR 1 ");
    if (at == std::string::npos || pane[y].size() < at + 10) continue;
    int n = std::atoi(pane[y].substr(at + 8, 2).c_str());
    if (n >= 1 && n <= Lines) return 2 * (n - 1) - static_cast<int>(y);
  }
  return -1;
}

// Waits until the pane passes the check; `seen` keeps the last pane looked at.
bool WaitUntil(TmuxSession& t, const std::function<bool(const std::vector<std::string>&)>& check,
               std::string& seen) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::string> pane = t.Capture();
    seen = Joined(pane);
    if (check(pane)) return true;
    usleep(20000);
  }
  return false;
}

bool ShowsRow(TmuxSession& t, int row, std::string& seen) {
  return WaitUntil(
      t, [row](const std::vector<std::string>& pane) { return TopRow(pane) == row; }, seen);
}

// Every command line in sight begins with `start`.
bool LinesBegin(TmuxSession& t, const std::string& start, std::string& seen) {
  return WaitUntil(
      t,
      [&start](const std::vector<std::string>& pane) {
        int lines = 0;
        for (const std::string& row : pane) {
          if (row.find("COLOR 1 ") == std::string::npos) continue;
          if (row.compare(0, start.size(), start) != 0) return false;
          ++lines;
        }
        return lines > 0;
      },
      seen);
}

TEST(TerminalScrolling, KeysAndTheWheelMoveTheViewOfALongListing) {
  // 24 rows in view above the horizontal bar; a screen wider than the pane, so there is
  // something to scroll sideways.
  TmuxSession t(80, 25, {"ScreenWidth=100"});
  ASSERT_TRUE(t.WaitFor("C:\\>"));
  for (int i = 1; i <= Lines; i += 5) {
    std::string chunk;
    for (int k = i; k < i + 5; ++k) {
      char line[32];
      std::snprintf(line, sizeof line, "COLOR 1 %02d\r", k);
      chunk += line;
    }
    t.SendLiteral(chunk);
    // The shell keeps 64 keys typed ahead: the next chunk waits until this one is read.
    char last[32];
    std::snprintf(last, sizeof last, "COLOR 1 %02d", i + 4);
    ASSERT_TRUE(t.WaitFor(last)) << Joined(t.Capture());
  }
  std::string seen;
  // Output kept the cursor (the prompt on row 60) in view.
  ASSERT_TRUE(ShowsRow(t, 60 - 23, seen)) << seen;
  struct Step {
    const char* keys;  // tmux key names, or "wheel up" / "wheel down"
    int row;
  };
  const Step steps[] = {
      {"PageUp", 13},
      {"Up", 12},
      {"Down", 13},
      {"C-Home", 0},
      {"PageDown", 24},
      {"C-End", 76},
      {"PageUp", 52},
      {"wheel up", 49},
      {"wheel down", 52},
      // With the other Ctrl state the keys do nothing: the next step would show it.
      {"C-Up", 52},
      {"C-PageDown", 52},
      {"Down", 53},
  };
  for (const Step& s : steps) {
    std::string k = s.keys;
    if (k == "wheel up") {
      t.SendLiteral("\x1b[<64;10;5M");
    } else if (k == "wheel down") {
      t.SendLiteral("\x1b[<65;10;5M");
    } else {
      t.SendKeys(k);
    }
    if (s.row == 76) {
      // Nothing was written that far down: the pane shows empty rows only.
      ASSERT_TRUE(t.WaitGone("COLOR 1 ")) << s.keys << "\n" << Joined(t.Capture());
      continue;
    }
    EXPECT_TRUE(ShowsRow(t, s.row, seen)) << s.keys << "\n" << seen;
  }
  // Sideways: one column right cuts the first character of every row; Home brings it back.
  t.SendKeys("Right");
  EXPECT_TRUE(LinesBegin(t, ":\\>COLOR 1 ", seen)) << seen;
  t.SendKeys("Home");
  EXPECT_TRUE(LinesBegin(t, "C:\\>COLOR 1 ", seen)) << seen;
  t.SendLiteral("EXIT\r");
}

}  // namespace
}  // namespace kova::test
