// The terminal's picture: what the terminal shows now and what it should show next, and
// the bytes (cursor moves, SGR colours, UTF-8 characters) that turn one into the other.
// Pure: it only appends to a string; the caller writes the string in one go.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "window/terminal/terminal_caps.h"
#include "window/window_codes.h"

namespace kova::host {

struct ScreenCell {
  char32_t ch = ' ';  // a printable code point of width one
  COLORREF fg = RGB(192, 192, 192);
  COLORREF bg = 0;
  bool operator==(const ScreenCell&) const = default;
};
// Rows are compared as bytes, which is only the same as comparing cells without padding.
static_assert(std::has_unique_object_representations_v<ScreenCell>);

// The nearest entry of the 256-colour palette (from the colour cube and the grey ramp).
int NearestPaletteColour(COLORREF colour);
// The nearest of the 16 (or the first 8) colours of the ANSI order, as Windows draws them.
int NearestBasicColour(COLORREF colour, int count);

class FrameWriter {
 public:
  // The terminal's sequences; a new record repaints everything.
  void SetCaps(const TerminalCaps& caps);
  void SetTrueColour(bool on);
  // A new terminal size; the next frame repaints every cell.
  void Resize(int cols, int rows);
  // The terminal's contents are unknown (after a resume, say): repaint everything.
  void Invalidate() {
    valid_ = false;
    cursorOn_ = true;
  }
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  // The picture to show next, row by row; the caller fills it before Render. Next() may
  // change any row; NextRow(y) only row y, and Put only the cell it puts when that differs.
  // Render compares with what is shown only the rows these may have changed: a typed key
  // then costs a row, not the 50 KB of both pictures.
  std::vector<ScreenCell>& Next() {
    std::fill(rowChanged_.begin(), rowChanged_.end(), 1);
    return next_;
  }
  ScreenCell* NextRow(int y) {
    rowChanged_[static_cast<size_t>(y)] = 1;
    return next_.data() + static_cast<size_t>(y) * cols_;
  }
  void Put(int x, int y, const ScreenCell& cell) {
    ScreenCell& at = next_[static_cast<size_t>(y) * cols_ + x];
    if (at == cell) return;
    at = cell;
    rowChanged_[static_cast<size_t>(y)] = 1;
  }
  // Appends the bytes that show Next and put the cursor at (x, y) when visible.
  void Render(std::string& out, bool cursorVisible, int cursorX, int cursorY);

 private:
  void MoveTo(std::string& out, int x, int y);
  void SetColours(std::string& out, COLORREF fg, COLORREF bg);
  void AppendColour(std::string& out, bool background, COLORREF colour);
  void HideCursor(std::string& out);
  // Of the rows that may have changed, keeps marked those that differ from what is shown;
  // gives whether any does.
  bool FindChangedRows();
  // The changes are one run of cells from the terminal cursor on that ends at (x, y).
  bool QuietRun(int x, int y) const;

  int cols_ = 0;
  int rows_ = 0;
  std::vector<ScreenCell> shown_;  // what the terminal shows when valid_
  std::vector<ScreenCell> next_;
  std::vector<uint8_t> rowChanged_;  // per row: Next may differ from what is shown
  bool valid_ = false;
  TerminalCaps caps_;
  bool coloursKnown_ = false;  // curFg_/curBg_ are the terminal's current SGR colours
  COLORREF curFg_ = 0;
  COLORREF curBg_ = 0;
  bool reversed_ = false;  // without colours: the attributes are reverse video
  int curX_ = -1;          // the terminal cursor, -1 when unknown
  int curY_ = -1;
  bool cursorOn_ = true;  // assume shown until hidden, so the first frame hides it
};

}  // namespace kova::host
