// The geometry of a terminal scroll bar: a row or column of cells with an arrow at each
// end and a one-cell thumb on the track between them. Pure arithmetic shared by drawing
// and by the mouse, so both always agree on where the thumb is.
#pragma once

#include <cstdint>

#include "window/window_codes.h"

namespace kova::host {

struct ScrollBarLayout {
  int length = 0;  // cells in the bar
  // The track is the cells 1 to length-2 when length >= 3; shorter bars have no track.
  int TrackCells() const { return length >= 3 ? length - 2 : 0; }
};

// The track cell (0-based within the track) that shows the thumb for a state.
int ThumbCell(const ScrollBarLayout& bar, const ScrollBarState& state);

// The position a thumb dragged to a track cell stands for.
int PositionAtTrackCell(const ScrollBarLayout& bar, const ScrollBarState& state, int cell);

// What a click on cell index of the bar asks for.
struct ScrollBarHit {
  enum class Part : uint8_t { None, LineUp, LineDown, PageUp, PageDown, Thumb };
  Part part = Part::None;
};
ScrollBarHit HitScrollBar(const ScrollBarLayout& bar, const ScrollBarState& state, int index);

// Where the client area and the two bars lie in a terminal. The last row holds the
// horizontal bar; the last column holds the vertical bar only when the terminal has a
// column to spare beyond the client width the window can use at most (the screen's
// width), so the screen's columns come before the vertical bar. The window is told a
// size no smaller than its smallest, whatever part of it the terminal shows.
struct TerminalLayout {
  int shownCols = 0;  // client cells the terminal shows
  int shownRows = 0;
  bool verticalBar = false;    // in the last column, beside the shown rows
  bool horizontalBar = false;  // in the last row, under the shown columns
  int clientCols = 0;          // the client size the window is given
  int clientRows = 0;
};
// widestClient is 0 when the window sets no limit; minCols and minRows are its smallest
// client size.
TerminalLayout LayOutTerminal(int cols, int rows, int widestClient, int minCols, int minRows);

}  // namespace kova::host
