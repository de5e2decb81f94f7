// The screen a started program writes on. libvterm interprets every byte the program
// writes (its state layer: cursor, margins, modes, pens, wide characters, the alternate
// screen); the cells are kept here, the rows as a ring, so that a scrolled line costs one
// row and not a move of the whole screen. A drawing front end reads the cells with their
// colours; the shell takes the text the program left on its main screen when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "programs/vterm_reserve.h"

struct VTerm;
struct VTermState;

namespace kova::host {

// One cell as the program drew it.
struct ProgramCell {
  enum : uint16_t {
    Bold = 1,
    Italic = 2,
    Underline = 4,
    Reverse = 8,
    Blink = 16,
    Strike = 32,
    DefaultFg = 64,  // fg is the terminal's default colour, not one the program chose
    DefaultBg = 128,
    Dim = 256,
    Invisible = 512,
  };
  char32_t ch = U' ';  // 0 in the right half of a wide character
  uint32_t fg = 0;     // red + 256 * green + 65536 * blue, like COLORREF
  uint32_t bg = 0;
  char32_t mark = 0;  // a combining mark drawn over ch (the first; any more are dropped)
  uint8_t width = 1;  // 2 for a wide character
  uint16_t flags = DefaultFg | DefaultBg;
};

class ProgramScreen {
 public:
  // A screen of cols x rows; keptLines bounds the text kept of lines that scrolled off
  // the top of the main screen (and so the text MainScreenText gives).
  ProgramScreen(int cols, int rows, size_t keptLines);
  ~ProgramScreen();
  ProgramScreen(const ProgramScreen&) = delete;
  ProgramScreen& operator=(const ProgramScreen&) = delete;

  // What the program wrote, in any pieces; bytes of any value are safe.
  void Feed(const char* bytes, size_t size);
  // With this on, plain text that comes in many small pieces is held (only its last
  // lines, as the rest would scroll away unseen) instead of read at once; FlushHeld
  // must then come before the screen is looked at. Resize flushes by itself.
  void SetDeferPlainText(bool on) { deferPlain_ = on; }
  void FlushHeld();
  // Holds the bytes when they are plain text that can wait, without reading anything,
  // and says so; otherwise changes nothing (Feed them then).
  bool TryHold(const char* bytes, size_t size);
  void Resize(int cols, int rows);
  // Where the answers go that a program asks its terminal for (cursor position, device
  // attributes). Without a sink they are dropped: a real terminal answers instead.
  void SetAnswerSink(std::function<void(const char*, size_t)> sink) { answer_ = std::move(sink); }
  // Runs press on the libvterm that reads the program's output, so the modes the program
  // set (cursor keys, keypad) are the ones a key is encoded by; meanwhile libvterm's
  // output is kept for press to read (vterm_output_read), not answered.
  void UseKeyboard(const std::function<void(VTerm*)>& press);

  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  // A cell of the screen shown now (the alternate one while the program uses it).
  const ProgramCell& CellAt(int col, int row) const;
  // A cell of the main screen, whichever screen is shown.
  const ProgramCell& MainCellAt(int col, int row) const;
  int CursorCol() const { return cursorCol_; }
  int CursorRow() const { return cursorRow_; }
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreen() const { return alt_; }
  // Whether anything shown changed since the last call.
  bool TakeChanged();
  // libvterm found no memory left for it: nothing more is read (the screen stays as it
  // was), and the run is to end. Safe to ask from any thread.
  bool OutOfMemory() const { return reserve_.OutOfMemory(); }

  // The text the program left on the main screen: the kept lines that scrolled off, then
  // the rows down to the last one with text on it, in cp1252 ('?' for a character it
  // lacks), trailing blanks dropped, colours gone; a line that ran on past the right edge
  // is one line again. The last keptLines lines of that.
  std::vector<std::string> MainScreenText() const;

 private:
  struct Buffer {
    std::vector<ProgramCell> cells;  // rows x cols, in stored order
    std::vector<int> rowAt;          // screen row -> stored row: scrolling turns this
    std::vector<uint8_t> wrapped;    // by stored row: it goes on from the row above
  };
  // A line that scrolled off, and whether it went on from the one before it.
  struct KeptRow {
    std::string text;  // trailing blanks dropped
    int width = 0;     // the screen's width then
    bool wrapped = false;
  };

  friend struct ProgramScreenCallbacks;  // libvterm's callbacks, in the source

  Buffer& Shown() { return alt_ ? altBuf_ : mainBuf_; }
  const Buffer& Shown() const { return alt_ ? altBuf_ : mainBuf_; }
  ProgramCell* Row(Buffer& b, int row) {
    return &b.cells[static_cast<size_t>(b.rowAt[row]) * cols_];
  }
  const ProgramCell* Row(const Buffer& b, int row) const {
    return &b.cells[static_cast<size_t>(b.rowAt[row]) * cols_];
  }
  ProgramCell Blank() const;
  void Allocate(Buffer& b, int cols, int rows);
  uint8_t& Wrapped(Buffer& b, int row) { return b.wrapped[static_cast<size_t>(b.rowAt[row])]; }
  void KeepLine(Buffer& b, int row);
  static void RowText(const ProgramCell* row, int cols, std::string& text);

  enum class Guard : uint8_t {
    Ground,
    Escape,
    Csi,
    Dcs,  // a device control string
    Osc,  // an operating system command
    StringEscape
  };  // where Feed is in a control sequence
  Guard guard_ = Guard::Ground;
  int separators_ = 0;  // parameter separators of the control sequence so far
  // The parameters of the control sequence so far, for the two attributes of a select
  // graphic rendition this libvterm drops (dim and invisible).
  std::string csiParams_;
  uint16_t RenditionFlags() const;
  // The intermediate bytes of the escape sequence so far: 0 none, '#' that one alone, 1
  // any others.
  uint8_t escapeMark_ = 0;
  // The width of the glyph libvterm repeats for REP (CSI b): that of the last glyph of
  // the last text it took, 0 before any.
  int repWidth_ = 0;
  // Nothing but printable ASCII, CR, LF, tab and backspace written so far: the terminal's
  // state is still the one it started with (no scroll region, no modes, no pen).
  bool plainSoFar_ = true;
  size_t PlainSkip(const char* bytes, size_t size);
  // Where plain text (plainEnd bytes, lineFeeds line feeds) may be cut, 0 for nowhere;
  // feedsAfter (when given) gets the count of line feeds after the cut.
  size_t PlainCut(const char* bytes, size_t plainEnd, size_t lineFeeds, size_t* feedsAfter) const;
  // How far bytes are plain text: up to a byte that is not (notPlain is set then), or
  // to a character cut off at the end; counts the line feeds.
  size_t PlainLength(const char* bytes, size_t size, size_t& lineFeeds, bool& notPlain);
  // The end of plain text not read yet (SetDeferPlainText), in a buffer made at the first
  // use: whole characters but for the last, which may be cut; heldScanned_ bytes of it
  // are known plain, with heldLineFeeds_ line feeds among them. heldCut_: its start was
  // cut off after a CR LF.
  bool deferPlain_ = false;
  std::unique_ptr<char[]> held_;
  size_t heldSize_ = 0;
  size_t heldScanned_ = 0;
  size_t heldLineFeeds_ = 0;
  bool heldCut_ = false;
  // Feed without holding: what Feed does with anything it does not hold.
  void FeedNow(const char* bytes, size_t size);
  // Feed's work on one run of bytes; holdCut: the start of a character cut off at the end
  // is held back rather than passed on.
  void FeedRun(const char* bytes, size_t size, bool holdCut);
  // The start of a character that the end of the last write cut off, held back for the
  // rest: this libvterm reads a character cut between two writes otherwise than a whole
  // one (a combining mark comes apart from its letter, a bad byte vanishes).
  std::string heldUtf8_;

  // What libvterm needs at a size of the screen (its tab stops and line records), and for
  // the rest (its records and its parser's strings), whatever the size.
  static size_t SizeBytes(int cols, int rows);
  static constexpr size_t FixedBytes = 4096;
  VtermReserve reserve_;  // before vt_: it outlives libvterm
  VTerm* vt_ = nullptr;   // null when the reserve could not be made
  VTermState* state_ = nullptr;
  int cols_ = 0;
  int rows_ = 0;
  size_t keptLimit_ = 0;
  // Rows that scrolled off the main screen, a ring of keptLimit_ made at the start, so a
  // long run allocates nothing for them: keptCount_ of them from keptFirst_, oldest first.
  std::vector<KeptRow> kept_;
  size_t keptFirst_ = 0;
  size_t keptCount_ = 0;
  Buffer mainBuf_;
  Buffer altBuf_;
  bool alt_ = false;
  ProgramCell pen_;  // what new glyphs and erased cells look like
  // Where the last glyph reached the right edge (row -1: it did not): the next glyph at
  // the start of the row below, with no cursor move between, is the line running on.
  int edgeRow_ = -1;
  int edgeCol_ = 0;
  int cursorCol_ = 0;
  int cursorRow_ = 0;
  bool cursorVisible_ = true;
  bool changed_ = true;
  std::function<void(const char*, size_t)> answer_;
};

}  // namespace kova::host
