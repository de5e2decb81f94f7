// The character screen: ScreenWidth x ScreenHeight cells kept as a ring of rows, the
// cursor with its writing rules, and the view arithmetic. It knows nothing of windows: it
// asks its client to draw spans and to follow a scroll of the whole screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova::textwindow {

// What the screen asks of whoever shows it, while characters are written.
class ScreenClient {
 public:
  virtual ~ScreenClient() = default;
  // Screen row `row`, cells left to right - 1, changed and must be drawn now.
  virtual void DrawRowSpan(int row, int left, int right) = 0;
  // Every screen row moved up by one; the new last row is blank.
  virtual void ScreenScrolledUp() = 0;
  virtual void Beep() = 0;
};

struct ViewPos {
  int col = 0;
  int row = 0;
};

class CharScreen {
 public:
  // Buffer coordinates: screen column and row from 0. Screen row r lives in stored row
  // (r + RingTop) mod height, so scrolling the screen only moves RingTop.
  void Allocate(int width, int height);
  void Free();
  bool Allocated() const { return !cells_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int RingTop() const { return ringTop_; }
  uint8_t CellAt(int col, int row) const { return cells_[Offset(col, row)]; }
  const uint8_t* RowAt(int col, int row) const { return &cells_[Offset(col, row)]; }

  // Writes at the cursor: 32-255 stored, CR new row, BS back one cell (never to the row
  // above), BEL beeps, every other control code ignored.
  void PutChars(const uint8_t* chars, size_t count, ScreenClient& client);
  void Clear();  // every cell blank; cursor and view to the top left

  int CursorCol() const { return cursorCol_; }
  int CursorRow() const { return cursorRow_; }
  void PlaceCursor(int column, int row);  // counted from 1, clamped to the screen
  int CurrentColumn() const { return cursorCol_ + 1; }
  int CurrentRow() const { return cursorRow_ + 1; }

  // View coordinates: the screen cell shown at the top left of the client area.
  int ViewCol() const { return viewCol_; }
  int ViewRow() const { return viewRow_; }
  int VisibleCols() const { return visibleCols_; }
  int VisibleRows() const { return visibleRows_; }
  int MaxViewCol() const;
  int MaxViewRow() const;
  // New visible size; the view is lowered to the new maximum.
  void SetVisible(int cols, int rows);
  ViewPos ClampView(int col, int row) const;
  void SetViewPos(int col, int row) { viewCol_ = col, viewRow_ = row; }
  // The least move of the view that shows the cursor cell.
  ViewPos ViewShowingCursor() const;

 private:
  size_t Offset(int col, int row) const {
    int stored = row + ringTop_;
    if (stored >= height_) stored -= height_;
    return static_cast<size_t>(stored) * width_ + col;
  }
  void AdvanceLine(int& left, int& right, ScreenClient& client);

  std::vector<uint8_t> cells_;
  int width_ = 0;
  int height_ = 0;
  int ringTop_ = 0;
  int cursorCol_ = 0;
  int cursorRow_ = 0;
  int viewCol_ = 0;
  int viewRow_ = 0;
  int visibleCols_ = 0;
  int visibleRows_ = 0;
};

}  // namespace kova::textwindow
