// Writing rules, the ring of rows and the view arithmetic of the character screen.
#include "textwindow/char_screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kova::textwindow {
namespace {

// How many of the n bytes at p, from the first, are printable (32 or more): eight bytes
// are looked at in one step. In (x - 0x20 in each byte) & ~x the top bit of a byte is set
// where the byte is below 32, exactly so for the first such byte (no borrow reaches it).
size_t PrintableRun(const uint8_t* p, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x;
      std::memcpy(&x, p + i, 8);
      uint64_t low = (x - 0x2020202020202020ull) & ~x & 0x8080808080808080ull;
      if (low != 0) return i + static_cast<size_t>(std::countr_zero(low) / 8);
    }
  }
  while (i < n && p[i] >= 32) ++i;
  return i;
}

}  // namespace

void CharScreen::Allocate(int width, int height) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  cells_.assign(static_cast<size_t>(width_) * height_, ' ');
  ringTop_ = 0;
  cursorCol_ = cursorRow_ = viewCol_ = viewRow_ = 0;
}

void CharScreen::Free() {
  cells_.clear();
  cells_.shrink_to_fit();
  cursorCol_ = cursorRow_ = viewCol_ = viewRow_ = 0;
}

void CharScreen::PutChars(const uint8_t* chars, size_t count, ScreenClient& client) {
  if (cells_.empty()) return;
  int left = cursorCol_, right = cursorCol_;
  for (size_t i = 0; i < count; ++i) {
    uint8_t c = chars[i];
    if (c >= 32) {
      // A run of printable characters is stored in one piece, up to the row's end.
      size_t room = static_cast<size_t>(width_ - cursorCol_);
      size_t run = PrintableRun(chars + i, std::min(room, count - i));
      std::memcpy(&cells_[Offset(cursorCol_, cursorRow_)], chars + i, run);
      i += run - 1;
      cursorCol_ += static_cast<int>(run);
      if (cursorCol_ > right) right = cursorCol_;
      if (cursorCol_ == width_) AdvanceLine(left, right, client);
    } else if (c == 13) {
      AdvanceLine(left, right, client);
    } else if (c == 8) {
      if (cursorCol_ > 0) {
        --cursorCol_;
        cells_[Offset(cursorCol_, cursorRow_)] = ' ';
        if (cursorCol_ < left) left = cursorCol_;
      }
    } else if (c == 7) {
      client.Beep();
    }
  }
  if (left < right) client.DrawRowSpan(cursorRow_, left, right);
}

void CharScreen::AdvanceLine(int& left, int& right, ScreenClient& client) {
  if (left < right) client.DrawRowSpan(cursorRow_, left, right);
  left = right = 0;
  cursorCol_ = 0;
  ++cursorRow_;
  if (cursorRow_ == height_) {
    cursorRow_ = height_ - 1;
    ++ringTop_;
    if (ringTop_ == height_) ringTop_ = 0;
    std::memset(&cells_[Offset(0, cursorRow_)], ' ', width_);
    client.ScreenScrolledUp();
  }
}

void CharScreen::Clear() {
  std::fill(cells_.begin(), cells_.end(), ' ');
  cursorCol_ = cursorRow_ = viewCol_ = viewRow_ = 0;
}

void CharScreen::PlaceCursor(int column, int row) {
  cursorCol_ = std::clamp(column - 1, 0, width_ - 1);
  cursorRow_ = std::clamp(row - 1, 0, height_ - 1);
}

int CharScreen::MaxViewCol() const {
  return std::max(0, width_ - visibleCols_);
}
int CharScreen::MaxViewRow() const {
  return std::max(0, height_ - visibleRows_);
}

void CharScreen::SetVisible(int cols, int rows) {
  visibleCols_ = std::max(0, cols);
  visibleRows_ = std::max(0, rows);
  viewCol_ = std::min(viewCol_, MaxViewCol());
  viewRow_ = std::min(viewRow_, MaxViewRow());
}

ViewPos CharScreen::ClampView(int col, int row) const {
  return ViewPos{std::max(0, std::min(col, MaxViewCol())),
                 std::max(0, std::min(row, MaxViewRow()))};
}

ViewPos CharScreen::ViewShowingCursor() const {
  return ViewPos{std::max(cursorCol_ - visibleCols_ + 1, std::min(viewCol_, cursorCol_)),
                 std::max(cursorRow_ - visibleRows_ + 1, std::min(viewRow_, cursorRow_))};
}

}  // namespace kova::textwindow
