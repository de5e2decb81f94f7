// Frame diffing for the terminal: only changed cells are sent, colours only when they
// change, the cursor moved only when the next cell is not where the last write left it.
#include "host/terminal/frame_writer.h"

#include "base/charset.h"

namespace kova::host {
namespace {

// Digits come out lowest first into the buffer and are then copied back in reverse. A negative
// value is written as 0, so no minus sign can get into an escape sequence.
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

// The limits lie midway between neighbouring levels of CubeLevel: 115 is halfway from 95 to 135,
// so 114 gives 1 and 115 gives (115 - 35) / 40 = 2.
int CubeIndex(int v) {
  return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
}

constexpr int CubeLevel[6] = {0, 95, 135, 175, 215, 255};

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

}  // namespace

// Picks one candidate from the 6x6x6 cube and one from the grey ramp, and takes the grey only when
// it is strictly closer. For 128,128,128 the cube offers level 135 (distance 147) and the ramp
// level 128 (distance 0), so the result is 232 + 12 = 244.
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

// Blanks both grids and clears valid_, so the next Render sends every cell whatever shown_ holds.
void FrameWriter::Resize(int cols, int rows) {
  cols_ = cols < 0 ? 0 : cols;
  rows_ = rows < 0 ? 0 : rows;
  size_t cells = static_cast<size_t>(cols_) * rows_;
  shown_.assign(cells, ScreenCell{});
  next_.assign(cells, ScreenCell{});
  valid_ = false;
}

void FrameWriter::MoveTo(std::string& out, int x, int y) {
  if (x == curX_ && y == curY_) return;
  out += "\x1b[";
  // The short relative move needs a known column: from 2 to 5 on one row it sends ESC[3C. An
  // unknown column (-1) takes the absolute form, which counts from 1.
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

// Adds only the parameters; SetColours supplies the opening ESC[, the separator and the final m.
void FrameWriter::AppendColour(std::string& out, bool background, COLORREF colour) {
  out += background ? "48;" : "38;";
  if (trueColour_) {
    out += "2;";
    AppendInt(out, colour & 0xFF);
    out += ';';
    AppendInt(out, (colour >> 8) & 0xFF);
    out += ';';
    AppendInt(out, (colour >> 16) & 0xFF);
  } else {
    out += "5;";
    AppendInt(out, NearestPaletteColour(colour));
  }
}

void FrameWriter::SetColours(std::string& out, COLORREF fg, COLORREF bg) {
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

void FrameWriter::Render(std::string& out, bool cursorVisible, int cursorX, int cursorY) {
  bool full = !valid_;
  if (full) {
    out += "\x1b[0m";
    coloursKnown_ = false;
    curX_ = curY_ = -1;
  }
  size_t i = 0;
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < cols_; ++x, ++i) {
      const ScreenCell& cell = next_[i];
      if (!full && shown_[i] == cell) continue;
      // Hidden only once a changed cell turns up, so an unchanged frame does not touch the cursor
      // here.
      if (cursorOn_) {
        out += "\x1b[?25l";  // a cursor jumping around the screen while drawing flickers
        cursorOn_ = false;
      }
      MoveTo(out, x, y);
      SetColours(out, cell.fg, cell.bg);
      if (cell.ch < 0x80) {
        out += static_cast<char>(cell.ch);
      } else {
        AppendUtf8(out, cell.ch);
      }
      // From here the cell counts as sent, so the caller must deliver all of out or later diffs
      // will skip cells the terminal never got.
      shown_[i] = cell;
      // With auto-wrap off the cursor stays in the last column; do not guess.
      curX_ = x + 1 < cols_ ? x + 1 : -1;
    }
  }
  valid_ = true;
  bool wanted = cursorVisible && cursorX >= 0 && cursorX < cols_ && cursorY >= 0 && cursorY < rows_;
  if (wanted) {
    // Drawing has moved the cursor, so it is put in place before it is shown again.
    MoveTo(out, cursorX, cursorY);
    if (!cursorOn_) {
      out += "\x1b[?25h";
      cursorOn_ = true;
    }
  } else if (cursorOn_) {
    out += "\x1b[?25l";
    cursorOn_ = false;
  }
}

}  // namespace kova::host
