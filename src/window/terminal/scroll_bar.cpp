// Scroll-bar arithmetic: thumb placement from {min, max, pos}, the position a dragged thumb
// means, and hit testing of a click. Rounded so that both ends of the range reach both
// ends of the track.
#include "window/terminal/scroll_bar.h"

#include <algorithm>

namespace kova::host {

int ThumbCell(const ScrollBarLayout& bar, const ScrollBarState& state) {
  int cells = bar.TrackCells();
  if (cells <= 1) return 0;
  // Widened before subtracting, so neither the range nor the product below is worked out in int;
  // an empty or reversed range puts the thumb on the first track cell.
  long long range = static_cast<long long>(state.max) - state.min;
  if (range <= 0) return 0;
  long long offset = std::clamp<long long>(static_cast<long long>(state.pos) - state.min, 0, range);
  // Half the range is added to round to the nearest cell: with 10 track cells and a range of 0 to
  // 100, position 5 gives 95/100 = 0 and 6 gives 104/100 = 1.
  return static_cast<int>((offset * (cells - 1) + range / 2) / range);
}

int PositionAtTrackCell(const ScrollBarLayout& bar, const ScrollBarState& state, int cell) {
  int cells = bar.TrackCells();
  long long range = static_cast<long long>(state.max) - state.min;
  if (cells <= 1 || range <= 0) return state.min;
  long long c = std::clamp(cell, 0, cells - 1);
  // In that same bar cell 5 gives 504/9 = 56, which ThumbCell maps back to 5; with fewer positions
  // than cells, neighbouring cells share a position and this need not hold.
  return static_cast<int>(state.min + (c * range + (cells - 1) / 2) / (cells - 1));
}

ScrollBarHit HitScrollBar(const ScrollBarLayout& bar, const ScrollBarState& state, int index) {
  ScrollBarHit hit;
  if (index < 0 || index >= bar.length) return hit;
  if (index == 0) {
    hit.part = ScrollBarHit::Part::LineUp;
  } else if (index == bar.length - 1) {
    hit.part = ScrollBarHit::Part::LineDown;
  } else {
    // Index 0 is the arrow, so track cells count from index 1; only bars of three or more cells
    // get here.
    int cell = index - 1;
    int thumb = ThumbCell(bar, state);
    if (cell < thumb) {
      hit.part = ScrollBarHit::Part::PageUp;
    } else if (cell > thumb) {
      hit.part = ScrollBarHit::Part::PageDown;
    } else {
      hit.part = ScrollBarHit::Part::Thumb;
    }
  }
  return hit;
}

TerminalLayout LayOutTerminal(int cols, int rows, int widestClient, int minCols, int minRows) {
  TerminalLayout l;
  cols = std::max(0, cols);
  rows = std::max(0, rows);
  l.horizontalBar = rows >= 2;
  // With a widest client of 80, 80 columns get no vertical bar and 81 do, showing 80 either way.
  l.verticalBar = cols >= 2 && (widestClient <= 0 || cols - 1 >= widestClient);
  l.shownCols = cols - (l.verticalBar ? 1 : 0);
  l.shownRows = rows - (l.horizontalBar ? 1 : 0);
  // May exceed what is shown; ComposeShell then draws only the shown part.
  l.clientCols = std::max(l.shownCols, minCols);
  l.clientRows = std::max(l.shownRows, minRows);
  return l;
}

}  // namespace kova::host
