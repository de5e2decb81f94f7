// Frame diffing for the terminal: only changed cells are sent, colours only when they
// change, the cursor moved only when the next cell is not where the last write left it.
// The sequences are the terminal's own (terminfo); the ANSI cursor form is written directly.
#include "window/terminal/frame_writer.h"

#include <algorithm>
#include <cstring>

#include "base/charset.h"

namespace kova::host {
namespace {

void AppendInt(std::string& out, int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += digits[--n];
}

int CubeIndex(int v) {
  return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
}

constexpr int CubeLevel[6] = {0, 95, 135, 175, 215, 255};

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// The Windows 16-colour palette in ANSI order (black, red, green, yellow, blue, ...).
constexpr COLORREF Basic[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

int Brightness(COLORREF c) {
  return 3 * (c & 0xFF) + 6 * ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
}

}  // namespace

int NearestBasicColour(COLORREF colour, int count) {
  int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  int best = 0, bestDistance = -1;
  for (int i = 0; i < count && i < 16; ++i) {
    COLORREF k = Basic[i];
    int d = Distance(r, g, b, k & 0xFF, (k >> 8) & 0xFF, (k >> 16) & 0xFF);
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

int NearestPaletteColour(COLORREF colour) {
  int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  int ri = CubeIndex(r), gi = CubeIndex(g), bi = CubeIndex(b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cubeDistance = Distance(r, g, b, CubeLevel[ri], CubeLevel[gi], CubeLevel[bi]);
  int average = (r + g + b) / 3;
  int grey = average < 8 ? 0 : average > 238 ? 23 : (average - 8) / 10;
  int greyLevel = 8 + 10 * grey;
  int greyDistance = Distance(r, g, b, greyLevel, greyLevel, greyLevel);
  return greyDistance < cubeDistance ? 232 + grey : cube;
}

void FrameWriter::SetCaps(const TerminalCaps& caps) {
  caps_ = caps;
  Invalidate();
}

void FrameWriter::SetTrueColour(bool on) {
  caps_.colours = on ? ColourDepth::Direct : ColourDepth::Palette;
}

void FrameWriter::HideCursor(std::string& out) {
  if (!cursorOn_) return;
  out += caps_.hideCursor;
  cursorOn_ = false;
}

void FrameWriter::Resize(int cols, int rows) {
  cols_ = cols < 0 ? 0 : cols;
  rows_ = rows < 0 ? 0 : rows;
  size_t cells = static_cast<size_t>(cols_) * rows_;
  shown_.assign(cells, ScreenCell{});
  next_.assign(cells, ScreenCell{});
  rowChanged_.assign(static_cast<size_t>(rows_), 1);
  valid_ = false;
}

void FrameWriter::MoveTo(std::string& out, int x, int y) {
  if (x == curX_ && y == curY_) return;
  if (!caps_.ansiCursor) {
    out += CursorAddress(caps_, x, y);
    curX_ = x;
    curY_ = y;
    return;
  }
  out += "\x1b[";
  if (y == curY_ && curX_ >= 0 && x > curX_) {
    AppendInt(out, x - curX_);
    out += 'C';
  } else {
    AppendInt(out, y + 1);
    if (x != 0) {
      out += ';';
      AppendInt(out, x + 1);
    }
    out += 'H';
  }
  curX_ = x;
  curY_ = y;
}

void FrameWriter::AppendColour(std::string& out, bool background, COLORREF colour) {
  switch (caps_.colours) {
    case ColourDepth::Direct:
      out += background ? "48;2;" : "38;2;";
      AppendInt(out, colour & 0xFF);
      out += ';';
      AppendInt(out, (colour >> 8) & 0xFF);
      out += ';';
      AppendInt(out, (colour >> 16) & 0xFF);
      break;
    case ColourDepth::Palette:
      out += background ? "48;5;" : "38;5;";
      AppendInt(out, NearestPaletteColour(colour));
      break;
    case ColourDepth::Sixteen:
    case ColourDepth::Eight: {
      int n = NearestBasicColour(colour, caps_.colours == ColourDepth::Sixteen ? 16 : 8);
      AppendInt(out, (n < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + n % 8);
      break;
    }
    case ColourDepth::None:
      break;
  }
}

void FrameWriter::SetColours(std::string& out, COLORREF fg, COLORREF bg) {
  if (caps_.colours == ColourDepth::None) {
    // Only light on dark or dark on light can be told apart.
    bool reversed = !caps_.reverse.empty() && Brightness(bg) > Brightness(fg);
    if (coloursKnown_ && reversed == reversed_) return;
    out += caps_.resetAttributes;
    if (reversed) out += caps_.reverse;
    reversed_ = reversed;
    coloursKnown_ = true;
    return;
  }
  bool fgChanged = !coloursKnown_ || fg != curFg_;
  bool bgChanged = !coloursKnown_ || bg != curBg_;
  if (!fgChanged && !bgChanged) return;
  out += "\x1b[";
  if (fgChanged) AppendColour(out, false, fg);
  if (fgChanged && bgChanged) out += ';';
  if (bgChanged) AppendColour(out, true, bg);
  out += 'm';
  curFg_ = fg;
  curBg_ = bg;
  coloursKnown_ = true;
}

// A typed key changes a cell or two of one row: the rows that may have changed are
// compared as bytes first, so the cells of the rows that stayed the same are never looked
// at one by one.
bool FrameWriter::FindChangedRows() {
  size_t rowBytes = sizeof(ScreenCell) * static_cast<size_t>(cols_);
  bool any = false;
  for (int y = 0; y < rows_; ++y) {
    uint8_t& changed = rowChanged_[static_cast<size_t>(y)];
    if (!changed) continue;
    size_t start = static_cast<size_t>(y) * cols_;
    changed = std::memcmp(shown_.data() + start, next_.data() + start, rowBytes) != 0;
    any = any || changed;
  }
  return any;
}

bool FrameWriter::QuietRun(int cursorX, int cursorY) const {
  if (curX_ < 0 || curY_ < 0 || curY_ >= rows_) return false;
  for (int y = 0; y < rows_; ++y) {
    if (y != curY_ && rowChanged_[static_cast<size_t>(y)]) return false;
  }
  size_t at = static_cast<size_t>(curY_) * cols_ + curX_;  // where the next write lands
  size_t rowStart = static_cast<size_t>(curY_) * cols_;
  size_t rowEnd = rowStart + cols_;
  bool any = false;
  for (size_t i = rowStart; i < rowEnd; ++i) {
    if (shown_[i] == next_[i]) continue;
    // Only the row's cells from the cursor on, one after another, none in the last
    // column (where the cursor stays put with auto-wrap off).
    if (i != at || i + 1 >= rowEnd) return false;
    ++at;
    any = true;
  }
  return any && at == static_cast<size_t>(cursorY) * cols_ + cursorX;
}

void FrameWriter::Render(std::string& out, bool cursorVisible, int cursorX, int cursorY) {
  bool full = !valid_;
  if (full) {
    out += caps_.resetAttributes;
    coloursKnown_ = false;
    reversed_ = false;
    curX_ = curY_ = -1;
  }
  bool wanted = cursorVisible && cursorX >= 0 && cursorX < cols_ && cursorY >= 0 && cursorY < rows_;
  // A cursor jumping around the screen while drawing flickers, so it is hidden meanwhile;
  // but where the changes are one run written from the cursor on, ending where the cursor
  // is wanted (a typed key's echo), the cursor moves as the characters go, as it does
  // when a terminal echoes, and is left alone.
  bool changes = full || FindChangedRows();
  bool steady = !full && wanted && cursorOn_ && QuietRun(cursorX, cursorY);
  for (int y = 0; changes && y < rows_; ++y) {
    if (!full && !rowChanged_[static_cast<size_t>(y)]) continue;
    size_t i = static_cast<size_t>(y) * cols_;
    for (int x = 0; x < cols_; ++x, ++i) {
      const ScreenCell& cell = next_[i];
      if (!full && shown_[i] == cell) continue;
      // Where writing the last cell would scroll the whole screen, it stays blank.
      if (caps_.lastCellScrolls && y == rows_ - 1 && x == cols_ - 1) continue;
      if (!steady) HideCursor(out);
      MoveTo(out, x, y);
      SetColours(out, cell.fg, cell.bg);
      if (cell.ch < 0x80) {
        out += static_cast<char>(cell.ch);
      } else {
        AppendUtf8(out, cell.ch);
      }
      shown_[i] = cell;
      // With auto-wrap off the cursor stays in the last column; do not guess.
      curX_ = x + 1 < cols_ ? x + 1 : -1;
    }
  }
  valid_ = true;
  std::fill(rowChanged_.begin(), rowChanged_.end(), 0);  // shown as Next now
  if (wanted) {
    MoveTo(out, cursorX, cursorY);
    if (!cursorOn_) {
      out += caps_.showCursor;
      cursorOn_ = true;
    }
  } else {
    HideCursor(out);
  }
}

}  // namespace kova::host
