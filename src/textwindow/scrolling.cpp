// Scroll arithmetic: a line, half the visible width or a whole visible height, the thumb,
// the two ends. SetView clamps whatever comes out.
#include "textwindow/scrolling.h"

#include <algorithm>

#include "textwindow/text_window.h"

namespace kova::textwindow {

using namespace host;

// Turns scroll codes and scroll keys into a new view position, and works out how large and small
// the window may be made. A scroll-bar message goes straight to ScrollRequest; a key is first
// looked up in the table by ScrollKeyDown, which then makes the same request a bar would.
// ScrollRequest reads the current view from the character screen, changes one axis and hands both
// to SetView. SizeLimits stands apart and needs the cell sizes measured before it is called.
const ScrollKeyBinding ScrollKeyBindings[12] = {
    {VK_LEFT, false, SB_HORZ, SB_LINEUP},  {VK_RIGHT, false, SB_HORZ, SB_LINEDOWN},
    {VK_LEFT, true, SB_HORZ, SB_PAGEUP},   {VK_RIGHT, true, SB_HORZ, SB_PAGEDOWN},
    {VK_HOME, false, SB_HORZ, SB_TOP},     {VK_END, false, SB_HORZ, SB_BOTTOM},
    {VK_UP, false, SB_VERT, SB_LINEUP},    {VK_DOWN, false, SB_VERT, SB_LINEDOWN},
    {VK_PRIOR, false, SB_VERT, SB_PAGEUP}, {VK_NEXT, false, SB_VERT, SB_PAGEDOWN},
    {VK_HOME, true, SB_VERT, SB_TOP},      {VK_END, true, SB_VERT, SB_BOTTOM},
};

void ScrollRequest(TextWindow& window, int bar, uint32_t code, int thumb) {
  const CharScreen& s = window.Screen();
  bool horizontal = bar == SB_HORZ;
  int p = horizontal ? s.ViewCol() : s.ViewRow();
  // A sideways page is half the visible width: with 80 columns shown, a view at column 10 moves to
  // 50 and half of the old text stays in sight.
  int page = horizontal ? s.VisibleCols() / 2 : s.VisibleRows();
  int end = horizontal ? s.MaxViewCol() : s.MaxViewRow();
  int next = p;
  switch (code) {
    case SB_LINEUP:
      next = p - 1;
      break;
    case SB_LINEDOWN:
      next = p + 1;
      break;
    case SB_PAGEUP:
      next = p - page;
      break;
    case SB_PAGEDOWN:
      next = p + page;
      break;
    case SB_THUMBPOSITION:
      next = thumb;
      break;
    case SB_TOP:
      next = 0;
      break;
    case SB_BOTTOM:
      next = end;
      break;
    default:  // SB_THUMBTRACK, SB_ENDSCROLL: the view moves only when the thumb is let go
      break;
  }
  if (horizontal) {
    window.SetView(next, s.ViewRow());
  } else {
    window.SetView(s.ViewCol(), next);
  }
}

void ScrollKeyDown(TextWindow& window, uint8_t vk) {
  // A negative state means the key is down. The match on Ctrl is exact, so Home goes to the first
  // column, Ctrl+Home to the top row, and Ctrl+Up does nothing.
  bool ctrl = window.Windows().GetKeyState(VK_CONTROL) < 0;
  for (const ScrollKeyBinding& b : ScrollKeyBindings) {
    if (b.key == vk && b.ctrl == ctrl) {
      ScrollRequest(window, b.bar, b.code, 0);
      return;
    }
  }
}

void SizeLimits(TextWindow& window, MINMAXINFO& info) {
  WindowSystem& ws = window.Windows();
  // The limits are asked for before the screen is made, so its size comes from the settings.
  ShellSettings& st = window.Settings();
  int16_t w = st.ScreenWidth, h = st.ScreenHeight;
  LimitScreenSize(w, h);
  int cw = window.CellWidth(), ch = window.CellHeight();
  // With 80 columns of 8 pixels, a 16 pixel bar, a 1024 pixel display and a 4 pixel frame this
  // gives min(656, 1024) + 8 = 664.
  int wmax =
      std::min(w * cw + ws.GetSystemMetrics(SM_CXVSCROLL), ws.GetSystemMetrics(SM_CXSCREEN)) +
      2 * ws.GetSystemMetrics(SM_CXFRAME);
  int hmax =
      std::min(h * ch + ws.GetSystemMetrics(SM_CYHSCROLL) + ws.GetSystemMetrics(SM_CYCAPTION),
               ws.GetSystemMetrics(SM_CYSCREEN)) +
      2 * ws.GetSystemMetrics(SM_CYFRAME);
  info.ptMaxSize = POINT{wmax, hmax};
  info.ptMaxTrackSize = POINT{wmax, hmax};
  info.ptMinTrackSize =
      POINT{16 * cw + ws.GetSystemMetrics(SM_CXVSCROLL) + 2 * ws.GetSystemMetrics(SM_CXFRAME),
            4 * ch + ws.GetSystemMetrics(SM_CYHSCROLL) + 2 * ws.GetSystemMetrics(SM_CYFRAME) +
                ws.GetSystemMetrics(SM_CYCAPTION)};
}

}  // namespace kova::textwindow
