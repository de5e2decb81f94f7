// The window seam with a back end whose font is not one pixel a cell, as a desktop window
// has it: the text window works in pixels, the picture stays a grid of cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "programs/program_run.h"
#include "textwindow/console.h"
#include "textwindow/text_window.h"
#include "window/window_back_end.h"
#include "window/window_system.h"

namespace kova::host {
namespace {

// A back end with no input and a font of the given cell size.
struct FontBackEnd : WindowBackEnd {
  FontBackEnd(WindowSystem& ws, int cellWidth, int cellHeight)
      : WindowBackEnd(ws), cw(cellWidth), ch(cellHeight) {
    ws.ResizeClient(20 * cw, 5 * ch);
  }
  void PumpInput(bool) override {}
  void PictureChanged() override {}
  void WinHelp(const std::string&, unsigned) override {}
  void MessageBeep(unsigned) override {}
  TEXTMETRIC TextMetrics() const override { return TEXTMETRIC{ch, Ascent(), 0, cw}; }
  int Ascent() const { return ch > 3 ? ch - 3 : 0; }
  int cw, ch;
};

std::string Row(const WindowSystem& ws, int row) {
  std::string out;
  for (int col = 0; col < ws.ClientColumns(); ++col)
    out += static_cast<char>(ws.ClientCell(col, row).ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(BackEnd, TheCellPictureIsTheSameWhateverTheFontsCellSize) {
  struct Font {
    int cw, ch;
  };
  for (Font f : {Font{1, 1}, Font{8, 16}, Font{7, 13}}) {
    WindowSystem ws;
    FontBackEnd font(ws, f.cw, f.ch);
    ShellSettings settings;
    textwindow::TextWindow window(ws, settings);
    textwindow::Console console(window, ws, settings);
    window.SetEvents(&console);
    window.RegisterWindowClass();
    window.OpenTextWindow();
    ASSERT_EQ(ws.ClientColumns(), 20);
    ASSERT_EQ(ws.ClientRows(), 5);
    const std::string text = "L0\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6 end";
    window.PutChars(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Two rows scrolled out of view (a pixel scroll of whole cells), the rest drawn.
    EXPECT_EQ(window.Screen().ViewRow(), 2) << f.cw;
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(Row(ws, row), "L" + std::to_string(row + 2)) << f.cw;
    EXPECT_EQ(Row(ws, 4), "L6 end") << f.cw;
    // Sideways: the view moves by whole cells too.
    window.SetView(1, 2);
    EXPECT_EQ(Row(ws, 4), "6 end") << f.cw;
    // The caret sits on the cursor's cell, at its ascent, in pixels.
    window.PlaceCaret();
    EXPECT_EQ(ws.CaretPos().x, 5 * f.cw) << f.cw;
    EXPECT_EQ(ws.CaretPos().y, 4 * f.ch + font.Ascent()) << f.cw;
  }
}

TEST(BackEnd, AStartedProgramGetsTheClientSizeInCellsAndIsDrivenToItsEnd) {
  WindowSystem ws;
  FontBackEnd font(ws, 8, 16);
  CellSize size = font.ProgramDisplaySize();
  EXPECT_EQ(size.columns, 20);
  EXPECT_EQ(size.rows, 5);
  auto process = std::make_unique<PtyProcess>();
  ASSERT_EQ(process->Start("/bin/stty", {"stty", "size"}, "", size.columns, size.rows, nullptr), 0);
  ProgramRun run(std::move(process), "stty", size.columns, size.rows, 10);
  font.RunForeground(run);
  EXPECT_TRUE(run.Ended());
  EXPECT_EQ(run.Text(), std::vector<std::string>{"5 20"});
}

}  // namespace
}  // namespace kova::host
