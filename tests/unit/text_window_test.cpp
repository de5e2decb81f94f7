// The window glue: painting draws only the damaged cells, one text draw per row.
#include "textwindow/text_window.h"

#include <gtest/gtest.h>

#include "textwindow/console.h"
#include "window/headless/headless_back_end.h"

namespace kova::textwindow {
namespace {

// A 20x5 client area with no requests; the headless back end counts the text draws.
struct QuietWindows : host::WindowSystem {
  host::HeadlessBackEnd probe{*this, -1, -1, 20, 5, host::DrawNews::Yes};
  // Writes # over the whole client area behind the text window's back. A cell the window paints
  // afterwards shows its own character again, and one it leaves alone still shows #. The row must
  // hold at least ClientColumns() characters.
  void Mark() {
    const uint8_t row[20] = {'#', '#', '#', '#', '#', '#', '#', '#', '#', '#',
                             '#', '#', '#', '#', '#', '#', '#', '#', '#', '#'};
    host::DC dc = GetDC();
    for (int y = 0; y < ClientRows(); ++y) TextOut(dc, 0, y, row, ClientColumns());
    ReleaseDC(dc);
  }
};

TEST(TextWindow, PaintsOnlyTheDamagedCells) {
  QuietWindows ws;
  ShellSettings settings;
  TextWindow window(ws, settings);
  Console console(window, ws, settings);
  window.SetEvents(&console);
  window.RegisterWindowClass();
  window.OpenTextWindow();
  const char* text = "0123456789\r\nabcdefghij\r\nABCDEFGHIJ";
  // 34 is three rows of ten characters plus two CR LF pairs.
  window.PutChars(reinterpret_cast<const uint8_t*>(text), 34);
  EXPECT_EQ(ws.ClientCell(3, 1).ch, 'd');

  ws.Mark();
  // Counted after the marking, so that only the draws of the repaint are in the difference.
  int before = ws.probe.TextOutCount();
  // Right and bottom are exclusive: columns 2 to 4 of rows 1 and 2.
  host::RECT r{2, 1, 5, 3};
  ws.InvalidateRect(&r, true);
  ws.UpdateWindow();
  EXPECT_EQ(ws.probe.TextOutCount() - before, 2);  // rows 1 and 2
  EXPECT_EQ(ws.ClientCell(2, 1).ch, 'c');
  EXPECT_EQ(ws.ClientCell(4, 2).ch, 'E');
  // One cell just outside each edge of the rectangle: left, right, above and below.
  EXPECT_EQ(ws.ClientCell(1, 1).ch, '#');
  EXPECT_EQ(ws.ClientCell(5, 1).ch, '#');
  EXPECT_EQ(ws.ClientCell(2, 0).ch, '#');
  EXPECT_EQ(ws.ClientCell(2, 3).ch, '#');
}

TEST(TextWindow, OutputBelowTheViewScrollsOnlyWithAutoTracking) {
  for (bool tracking : {true, false}) {
    QuietWindows ws;
    ShellSettings settings;
    settings.AutoTracking = tracking;
    TextWindow window(ws, settings);
    Console console(window, ws, settings);
    window.SetEvents(&console);
    window.RegisterWindowClass();
    window.OpenTextWindow();
    // Eight line ends take the cursor from row 0 to row 8. With five rows visible, tracking must
    // show rows 4 to 8, so the view starts at 4; without it the view stays at 0.
    for (int i = 0; i < 8; ++i) window.PutChars(reinterpret_cast<const uint8_t*>("line\r"), 5);
    EXPECT_EQ(window.Screen().ViewRow(), tracking ? 4 : 0);
    EXPECT_EQ(ws.ScrollBar(host::SB_VERT).pos, tracking ? 4 : 0);
  }
}

}  // namespace
}  // namespace kova::textwindow
