// The window glue of the text window: messages in, host window calls out. Screen
// coordinates come from the character screen; client pixels are worked out here only.
#include "textwindow/text_window.h"

#include <algorithm>

#include "textwindow/colors.h"
#include "textwindow/scrolling.h"

namespace kova::textwindow {

// Turns window messages into changes of the character screen and its view, and turns screen
// changes back into drawing. TextWindowProc receives each message and passes it to a private
// handler, the scrolling functions or the events hooks. Text goes the other way: PutChars gives it
// to screen_, which gets this object as its ScreenClient for drawing, scrolling and beeping.
// Painting and direct drawing both read the cells from screen_ and turn them into pixels with the
// same view position and cell size, so these must be up to date before a repaint is forced.
TextWindow::TextWindow(host::WindowSystem& windows, ShellSettings& settings)
    : windows_(windows), settings_(settings) {}

void TextWindow::RegisterWindowClass() {
  host::WindowClass wc;
  wc.name = "ShellTextWindow";
  // The handler captures this, so the object must outlive every message sent to the class.
  wc.proc = [this](host::HWND h, uint32_t m, uintptr_t w, intptr_t l) {
    return TextWindowProc(h, m, w, l);
  };
  wc.icon = windows_.LoadIcon("color");
  wc.background = windows_.CreateSolidBrush(host::RGB(0, 0, 0));
  windows_.RegisterClass(wc);
}

// The flag tested here is set by Create when WM_CREATE arrives, not by this method.
void TextWindow::OpenTextWindow() {
  if (windowExists_) return;
  windows_.CreateWindow(settings_.WindowTitle);
  windows_.ShowWindow();
  windows_.UpdateWindow();
}

// Client pixel of a screen cell, from the view.
static host::POINT ClientPixelOfCell(const CharScreen& s, int col, int row, int cw, int ch) {
  return host::POINT{(col - s.ViewCol()) * cw, (row - s.ViewRow()) * ch};
}

// The screen cells a client rectangle touches, from the view, clipped to the screen:
// columns left..right and rows top..bottom, the ends exclusive.
static host::RECT ScreenCellsOfClientRect(const CharScreen& s, const host::RECT& r, int cw,
                                          int ch) {
  // The left and top edges round down and the right and bottom edges round up, so partly covered
  // cells count. With 8-pixel cells and view column 5, pixels 12 to 20 give columns 6 up to 8,
  // that is 6 and 7.
  return host::RECT{std::max(0, r.left / cw + s.ViewCol()), std::max(0, r.top / ch + s.ViewRow()),
                    std::min(s.Width(), (r.right + cw - 1) / cw + s.ViewCol()),
                    std::min(s.Height(), (r.bottom + ch - 1) / ch + s.ViewRow())};
}

// Each call needs one EndDrawing with inPaint_ unchanged in between, since the flag decides both
// how the DC is obtained and how it is given back.
host::DC TextWindow::BeginDrawing() {
  host::DC dc;
  if (inPaint_) {
    dc = windows_.BeginPaint(paintRect_);
  } else {
    dc = windows_.GetDC();
  }
  windows_.SetTextColor(dc, MakeColor(settings_.TextColor));
  windows_.SetBkColor(dc, MakeColor(settings_.BackgroundColor));
  return dc;
}

void TextWindow::EndDrawing(const host::DC& dc) {
  if (inPaint_) {
    windows_.EndPaint(dc);
  } else {
    windows_.ReleaseDC(dc);
  }
}

void TextWindow::PutChars(const uint8_t* chars, size_t count) {
  OpenTextWindow();
  screen_.PutChars(chars, count, *this);
  if (settings_.AutoTracking) BringCursorIntoView();
}

void TextWindow::DrawRowSpan(int row, int left, int right) {
  if (left >= right) return;
  host::DC dc = BeginDrawing();
  host::POINT at = ClientPixelOfCell(screen_, left, row, cellWidth_, cellHeight_);
  windows_.TextOut(dc, at.x, at.y, screen_.RowAt(left, row), right - left);
  EndDrawing(dc);
}

void TextWindow::ScreenScrolledUp() {
  windows_.ScrollWindow(0, -cellHeight_);
  windows_.UpdateWindow();
}

void TextWindow::Beep() {
  windows_.MessageBeep(0);
}

void TextWindow::Paint() {
  events_->OnPaint();
  inPaint_ = true;
  // This runs even when there is nothing to draw: BeginPaint validates the damaged area, and
  // without that WM_PAINT would keep coming.
  host::DC dc = BeginDrawing();
  if (screen_.Allocated() && !paintRect_.Empty()) {
    host::RECT cells = ScreenCellsOfClientRect(screen_, paintRect_, cellWidth_, cellHeight_);
    if (cells.left < cells.right) {
      for (int row = cells.top; row < cells.bottom; ++row) {
        host::POINT at = ClientPixelOfCell(screen_, cells.left, row, cellWidth_, cellHeight_);
        windows_.TextOut(dc, at.x, at.y, screen_.RowAt(cells.left, row), cells.right - cells.left);
      }
    }
  }
  EndDrawing(dc);
  inPaint_ = false;
}

void TextWindow::SetView(int col, int row) {
  if (!windowExists_) return;
  ViewPos v = screen_.ClampView(col, row);
  // An unchanged view costs no scrolling or repaint, which matters because PutChars can come here
  // after every piece of text.
  if (v.col == screen_.ViewCol() && v.row == screen_.ViewRow()) return;
  if (v.col != screen_.ViewCol()) windows_.SetScrollPos(host::SB_HORZ, v.col, true);
  if (v.row != screen_.ViewRow()) windows_.SetScrollPos(host::SB_VERT, v.row, true);
  // Old minus new gives the pixel shift: going from view row 10 to 13 with 16-pixel cells moves
  // the picture by -48, upwards.
  windows_.ScrollWindow((screen_.ViewCol() - v.col) * cellWidth_,
                        (screen_.ViewRow() - v.row) * cellHeight_);
  // The new view must be stored before UpdateWindow, because Paint uses it to choose the cells for
  // the uncovered strip.
  screen_.SetViewPos(v.col, v.row);
  windows_.UpdateWindow();
}

void TextWindow::BringCursorIntoView() {
  ViewPos v = screen_.ViewShowingCursor();
  SetView(v.col, v.row);
}

void TextWindow::Resize(int width, int height) {
  // Asked once, so that removing and placing the caret stay paired; its old pixel position may be
  // wrong after the view moves.
  bool caret = events_->CaretWanted();
  if (caret) RemoveCaret();
  // A cursor in view stays in view, however small the window was made meanwhile: the
  // prompt is never left below a shrunk window. The whole window repaints after a size
  // change, so the view moves without scrolling pixels.
  const CharScreen& s = screen_;
  // Tested against the old size: a cursor on row 24 of 25 visible rows counts as shown even if
  // only 10 rows remain.
  bool cursorShown = s.CursorCol() >= s.ViewCol() &&
                     s.CursorCol() < s.ViewCol() + s.VisibleCols() &&
                     s.CursorRow() >= s.ViewRow() && s.CursorRow() < s.ViewRow() + s.VisibleRows();
  // Only whole cells count: 645 pixels at 8 per cell make 80 columns.
  screen_.SetVisible(width / cellWidth_, height / cellHeight_);
  if (cursorShown) {
    ViewPos v = screen_.ClampView(screen_.ViewShowingCursor().col, screen_.ViewShowingCursor().row);
    screen_.SetViewPos(v.col, v.row);
  }
  UpdateScrollBars();
  if (caret) PlaceCaret();
}

void TextWindow::MeasureMetrics() {
  host::DC dc = BeginDrawing();
  host::TEXTMETRIC tm = windows_.GetTextMetrics();
  cellWidth_ = host::CellWidthOf(tm);
  cellHeight_ = host::CellHeightOf(tm);
  cellAscent_ = tm.tmAscent;
  EndDrawing(dc);
}

void TextWindow::PlaceCaret() {
  windows_.CreateCaret(cellWidth_, 2);
  host::POINT at =
      ClientPixelOfCell(screen_, screen_.CursorCol(), screen_.CursorRow(), cellWidth_, cellHeight_);
  // The caret is a 2-pixel bar at the baseline. With view row 1, cursor row 3, height 16 and
  // ascent 12, y is 2 * 16 + 12 = 44.
  windows_.SetCaretPos(at.x, at.y + cellAscent_);
  windows_.ShowCaret();
}

void TextWindow::RemoveCaret() {
  windows_.DestroyCaret();
}

void TextWindow::UpdateScrollBars() {
  // The range is at least 0 to 1, because equal ends would hide the bar and change the client
  // area. Redrawing is left to the SetScrollPos that follows.
  windows_.SetScrollRange(host::SB_HORZ, 0, std::max(1, screen_.MaxViewCol()), false);
  windows_.SetScrollPos(host::SB_HORZ, screen_.ViewCol(), true);
  windows_.SetScrollRange(host::SB_VERT, 0, std::max(1, screen_.MaxViewRow()), false);
  windows_.SetScrollPos(host::SB_VERT, screen_.ViewRow(), true);
}

void TextWindow::RepaintAll() {
  windows_.InvalidateRect(nullptr, true);
}

void TextWindow::ClearScreen() {
  OpenTextWindow();
  screen_.Clear();
  UpdateScrollBars();
  windows_.InvalidateRect(nullptr, true);
  windows_.UpdateWindow();
}

void TextWindow::Create() {
  windowExists_ = true;
  // These are copies, so limiting them leaves the settings as they were.
  int16_t w = settings_.ScreenWidth, h = settings_.ScreenHeight;
  LimitScreenSize(w, h);
  screen_.Allocate(w, h);
  events_->OnCreate();
}

void TextWindow::Destroy() {
  // The hook runs first, while the screen contents can still be read.
  events_->OnDestroy();
  screen_.Free();
  windows_.PostQuitMessage(0);
  windowExists_ = false;
}

intptr_t TextWindow::TextWindowProc(host::HWND hwnd, uint32_t msg, uintptr_t wParam,
                                    intptr_t lParam) {
  hwnd_ = hwnd;
  switch (msg) {
    case host::WM_CREATE:
      Create();
      return 0;
    case host::WM_PAINT:
      Paint();
      return 0;
    case host::WM_VSCROLL:
      ScrollRequest(*this, host::SB_VERT, static_cast<uint32_t>(wParam),
                    static_cast<int16_t>(lParam & 0xFFFF));
      return 0;
    case host::WM_HSCROLL:
      ScrollRequest(*this, host::SB_HORZ, static_cast<uint32_t>(wParam),
                    static_cast<int16_t>(lParam & 0xFFFF));
      return 0;
    case host::WM_SIZE:
      // The low word is the width and the high word the height: 0x01900280 means 640 by 400.
      Resize(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
      return 0;
    case host::WM_GETMINMAXINFO:
      MeasureMetrics();
      SizeLimits(*this, *reinterpret_cast<host::MINMAXINFO*>(lParam));
      return 0;
    case host::WM_CHAR:
      events_->OnChar(static_cast<uint8_t>(wParam & 0xFF),
                      (lParam & host::WindowSystem::PastedChar) != 0);
      return 0;
    case host::WM_KEYDOWN:
      // A key taken as typed input must not also scroll the view.
      if (!events_->OnKeyDown(static_cast<uint8_t>(wParam & 0xFF))) {
        ScrollKeyDown(*this, static_cast<uint8_t>(wParam & 0xFF));
      }
      return 0;
    case host::WM_SETFOCUS:
      events_->OnFocus(true);
      return 0;
    case host::WM_KILLFOCUS:
      events_->OnFocus(false);
      return 0;
    case host::WM_DESTROY:
      Destroy();
      return 0;
    default:
      return windows_.DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace kova::textwindow
