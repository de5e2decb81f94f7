// The terminal back end on a pty of the test's own, its frames read back through libvterm:
// whatever changed between frames (text, erases, scrolls, an overlay come and gone), the
// terminal ends up showing the client area cell for cell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "programs/program_screen.h"
#include "window/terminal/scroll_bar.h"
#include "window/terminal/terminal_back_end.h"

namespace kova::host {
namespace {

constexpr int Cols = 24, Rows = 7;  // the client area is 23 by 6

class TerminalPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    struct winsize size {};
    size.ws_col = Cols;
    size.ws_row = Rows;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    back_ = std::make_unique<TerminalBackEnd>(ws_, slave_, slave_);
    WindowClass wc;
    wc.name = "Picture";
    wc.proc = [this](HWND h, uint32_t m, uintptr_t w, intptr_t l) {
      return ws_.DefWindowProc(h, m, w, l);
    };
    ws_.RegisterClass(wc);
    ws_.CreateWindow("Picture");
    ws_.ShowWindow();
    ws_.CreateCaret(1, 1);
    ws_.ShowCaret();
  }

  void TearDown() override {
    back_.reset();
    close(master_);
    close(slave_);
  }

  void Text(int x, int y, const std::string& s) {
    DC dc = ws_.GetDC();
    ws_.TextOut(dc, x, y, reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    ws_.ReleaseDC(dc);
  }

  // Keys as the terminal sends them, handled as the shell's message loop would.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    usleep(10000);  // input is looked at once a millisecond (by a coarse clock) while busy
    back_->PumpInput(false);
    Message msg;
    while (ws_.PeekMessage(msg)) ws_.DispatchMessage(msg);
  }

  // Shows the frame and checks that the terminal shows the client area, and the inactive
  // caption on its bottom row only while it is wanted.
  void ExpectShown(const std::string& step, bool caption, bool menu) {
    back_->Present();
    char buf[65536];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) {
      screen_.Feed(buf, static_cast<size_t>(n));
    }
    auto shownRow = [&](int y, int cols) {
      std::string shown;
      for (int x = 0; x < cols; ++x) shown += static_cast<char>(screen_.CellAt(x, y).ch);
      return shown;
    };
    if (menu) {
      EXPECT_NE(shownRow(1, Cols).find("Close"), std::string::npos) << step;
    } else {
      for (int y = 0; y < ws_.ClientRows() && y < Rows - 1; ++y) {
        std::string want;
        for (int x = 0; x < ws_.ClientColumns() && x < Cols - 1; ++x) {
          want += static_cast<char>(ws_.ClientCell(x, y).ch);
        }
        EXPECT_EQ(shownRow(y, static_cast<int>(want.size())), want) << step << ", row " << y;
      }
    }
    // The vertical bar's thumb stands in the one track cell its position gives.
    int thumb = ThumbCell(ScrollBarLayout{Rows - 1}, ws_.ScrollBar(SB_VERT));
    for (int y = 1; y < Rows - 2 && !menu; ++y) {
      char32_t ch = screen_.CellAt(Cols - 1, y).ch;
      EXPECT_EQ(ch == U'#' || ch == U'\u2588', y - 1 == thumb) << step << ", bar row " << y;
    }
    std::string bottom = shownRow(Rows - 1, Cols);
    EXPECT_EQ(bottom.find("Click") != std::string::npos, caption) << step << ": " << bottom;
    if (!caption) {
      EXPECT_EQ(bottom.back(), ' ') << step << ": the corner shows " << bottom;
    }
  }

  WindowSystem ws_;
  int master_ = -1, slave_ = -1;
  std::unique_ptr<TerminalBackEnd> back_;
  ProgramScreen screen_{Cols, Rows, 0};
};

TEST_F(TerminalPicture, EveryKindOfChangeReachesTheTerminal) {
  ASSERT_EQ(ws_.ClientColumns(), Cols - 1);
  ASSERT_EQ(ws_.ClientRows(), Rows - 1);
  struct Step {
    const char* name;
    std::function<void()> change;
    bool caption = false;
    bool menu = false;
  };
  const Step steps[] = {
      {"prompt", [&] { Text(0, 0, "C:\\>"); }},
      {"a typed key", [&] { Text(4, 0, "a"); }},
      {"keys on two rows", [&] { Text(5, 0, "b"), Text(0, 3, "far below"); }},
      {"nothing", [] {}},
      {"rows filled",
       [&] {
         for (int y = 0; y < Rows - 1; ++y)
           Text(0, y, std::string(Cols - 1, static_cast<char>('A' + y)));
       }},
      {"scrolled up a row", [&] { ws_.ScrollWindow(0, -1), Text(0, Rows - 2, "new last"); }},
      {"scrolled down two", [&] { ws_.ScrollWindow(0, 2); }},
      {"scrolled sideways", [&] { ws_.ScrollWindow(-3, 0); }},
      {"a rectangle erased",
       [&] {
         RECT r{2, 1, 9, 4};
         ws_.InvalidateRect(&r, true);
         RECT damaged;
         ws_.EndPaint(ws_.BeginPaint(damaged));
       }},
      {"inactive caption", [&] { ws_.SetInactive(true), Text(0, 0, "x"); }, true},
      {"caption gone", [&] { ws_.SetInactive(false), Text(1, 0, "y"); }},
      {"a key after", [&] { Text(2, 0, "z"); }},
      {"thumb moved",
       [&] {
         ws_.SetScrollRange(SB_VERT, 0, 100, true);
         ws_.SetScrollPos(SB_VERT, 60, true);
       }},
      {"thumb back", [&] { ws_.SetScrollPos(SB_VERT, 0, true); }},
      {"system menu", [&] { Type("\x1b "), Text(3, 0, "w"); }, false, true},
      {"menu left", [&] { Type("\x1b"), Text(4, 0, "v"); }},
      {"whole area erased",
       [&] {
         ws_.InvalidateRect(nullptr, true);
         RECT damaged;
         ws_.EndPaint(ws_.BeginPaint(damaged));
       }},
  };
  for (const Step& step : steps) {
    step.change();
    ExpectShown(step.name, step.caption, step.menu);
  }
}

}  // namespace
}  // namespace kova::host
