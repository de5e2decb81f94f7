// The cells behind libvterm's state layer. libvterm's own screen layer moves every cell of
// the screen for each line that scrolls, which makes a long listing several times slower
// than the terminal showing it; here a full-width scroll turns the ring of rows instead.
#include "programs/program_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/charset.h"

namespace kova::host {
namespace {

uint32_t Rgb(const VTermColor& c) {
  return static_cast<uint32_t>(c.rgb.red) | (static_cast<uint32_t>(c.rgb.green) << 8) |
         (static_cast<uint32_t>(c.rgb.blue) << 16);
}

// Cells set to one value. The value is written once and then copied in doubling runs:
// a cell copied in by itself, as std::fill does, stalls on reading back the partial
// stores that built it, once per cell, which made every scrolled line cost a microsecond.
void FillCells(ProgramCell* cells, size_t count, const ProgramCell& value) {
  if (count == 0) return;
  cells[0] = value;
  for (size_t done = 1; done < count;) {
    size_t step = std::min(done, count - done);
    std::memcpy(cells + done, cells, step * sizeof(ProgramCell));
    done += step;
  }
}

// What a cell holds for a code point libvterm decoded. Its UTF-8 reader takes the old
// five- and six-byte forms and leads past U+10FFFF, and lets surrogates through: no such
// value is a character, and a front end that hands it on as UTF-8 hands on garbage.
char32_t CellCharacter(uint32_t cp) {
  bool character = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  return character ? static_cast<char32_t>(cp) : U'\uFFFD';
}

void SetFlag(ProgramCell& cell, uint16_t flag, bool on) {
  cell.flags = static_cast<uint16_t>(on ? (cell.flags | flag) : (cell.flags & ~flag));
}

}  // namespace

struct ProgramScreenCallbacks {
  static ProgramScreen& Self(void* user) { return *static_cast<ProgramScreen*>(user); }

  static int PutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    ProgramScreen& s = Self(user);
    s.repWidth_ = info->width;
    if (pos.row < 0 || pos.row >= s.rows_ || pos.col < 0 || pos.col >= s.cols_) return 1;
    ProgramScreen::Buffer& b = s.Shown();
    ProgramCell* row = s.Row(b, pos.row);
    if (pos.col == 0) s.Wrapped(b, pos.row) = s.edgeRow_ >= 0 && pos.row == s.edgeRow_ + 1;
    if (pos.col + info->width >= s.cols_) {
      s.edgeRow_ = pos.row;
      s.edgeCol_ = pos.col;
    } else {
      s.edgeRow_ = -1;
    }
    // Written in place, field by field: a cell built aside and copied in costs a stall
    // per glyph on the copy's partial stores.
    ProgramCell& cell = row[pos.col];
    cell.ch = info->chars[0] != 0 ? CellCharacter(info->chars[0]) : U' ';
    cell.mark = info->chars[0] != 0 && info->chars[1] != 0 ? CellCharacter(info->chars[1]) : 0;
    cell.fg = s.pen_.fg;
    cell.bg = s.pen_.bg;
    cell.width = static_cast<uint8_t>(info->width == 2 ? 2 : 1);
    cell.flags = s.pen_.flags;
    if (cell.width == 2 && pos.col + 1 < s.cols_) {
      ProgramCell& right = row[pos.col + 1];
      right = cell;
      right.ch = 0;
      right.mark = 0;
      right.width = 1;
    }
    s.changed_ = true;
    return 1;
  }

  static int MoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    ProgramScreen& s = Self(user);
    // libvterm reports the cursor where the last glyph went when the text reached the
    // edge; anywhere else, the program moved it and a line that follows starts afresh.
    if (pos.row != s.edgeRow_ || pos.col != s.edgeCol_) s.edgeRow_ = -1;
    s.cursorRow_ = std::clamp(pos.row, 0, std::max(0, s.rows_ - 1));
    s.cursorCol_ = std::clamp(pos.col, 0, std::max(0, s.cols_ - 1));
    s.cursorVisible_ = visible != 0;
    s.changed_ = true;
    return 1;
  }

  // Full-width scrolls turn the ring of rows; anything else is left to libvterm, which
  // then moves and erases rectangles through the two callbacks below.
  static int ScrollRect(VTermRect rect, int downward, int rightward, void* user) {
    ProgramScreen& s = Self(user);
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != s.cols_ || downward == 0) {
      return 0;
    }
    int top = std::max(0, rect.start_row), bottom = std::min(s.rows_, rect.end_row);
    int height = bottom - top;
    if (height <= 0) return 1;
    int count = std::min(std::abs(downward), height);
    ProgramScreen::Buffer& b = s.Shown();
    auto first = b.rowAt.begin() + top, last = b.rowAt.begin() + bottom;
    int cleared;
    if (downward > 0) {
      // Lines leaving the top of the main screen are what a terminal keeps in scroll-back.
      if (!s.alt_ && top == 0) {
        for (int i = 0; i < count; ++i) s.KeepLine(b, i);
      }
      std::rotate(first, first + count, last);
      cleared = bottom - count;
      if (s.edgeRow_ >= top && s.edgeRow_ < bottom) {
        s.edgeRow_ = s.edgeRow_ - count >= top ? s.edgeRow_ - count : -1;
      }
    } else {
      std::rotate(first, last - count, last);
      cleared = top;
      s.edgeRow_ = -1;
    }
    ProgramCell blank = s.Blank();
    for (int r = cleared; r < cleared + count; ++r) {
      FillCells(s.Row(b, r), static_cast<size_t>(s.cols_), blank);
      s.Wrapped(b, r) = 0;
    }
    s.changed_ = true;
    return 1;
  }

  static int MoveRect(VTermRect dest, VTermRect src, void* user) {
    ProgramScreen& s = Self(user);
    int h = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    int w = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (h <= 0 || w <= 0) return 1;
    if (src.start_row < 0 || dest.start_row < 0 || src.start_col < 0 || dest.start_col < 0 ||
        src.start_row + h > s.rows_ || dest.start_row + h > s.rows_ ||
        src.start_col + w > s.cols_ || dest.start_col + w > s.cols_) {
      return 1;
    }
    // In place, in the order that reads every row before it is written over: the rows
    // are apart in memory, and memmove takes care of a row moved within itself.
    ProgramScreen::Buffer& b = s.Shown();
    bool down = dest.start_row > src.start_row;
    for (int i = 0; i < h; ++i) {
      int r = down ? h - 1 - i : i;
      std::memmove(s.Row(b, dest.start_row + r) + dest.start_col,
                   s.Row(b, src.start_row + r) + src.start_col,
                   static_cast<size_t>(w) * sizeof(ProgramCell));
    }
    s.changed_ = true;
    return 1;
  }

  static int Erase(VTermRect rect, int, void* user) {
    ProgramScreen& s = Self(user);
    int top = std::max(0, rect.start_row), bottom = std::min(s.rows_, rect.end_row);
    int left = std::max(0, rect.start_col), right = std::min(s.cols_, rect.end_col);
    if (left >= right) return 1;
    ProgramCell blank = s.Blank();
    for (int r = top; r < bottom; ++r) {
      ProgramCell* row = s.Row(s.Shown(), r);
      FillCells(row + left, static_cast<size_t>(right - left), blank);
    }
    s.changed_ = true;
    return 1;
  }

  static int InitPen(void* user) {
    ProgramScreen& s = Self(user);
    VTermColor fg, bg;
    vterm_state_get_default_colors(s.state_, &fg, &bg);
    vterm_state_convert_color_to_rgb(s.state_, &fg);
    vterm_state_convert_color_to_rgb(s.state_, &bg);
    s.pen_ = ProgramCell{};
    s.pen_.fg = Rgb(fg);
    s.pen_.bg = Rgb(bg);
    return 1;
  }

  static int SetPenAttr(VTermAttr attr, VTermValue* val, void* user) {
    ProgramScreen& s = Self(user);
    ProgramCell& pen = s.pen_;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        SetFlag(pen, ProgramCell::Bold, val->boolean);
        break;
      case VTERM_ATTR_UNDERLINE:
        SetFlag(pen, ProgramCell::Underline, val->number != 0);
        break;
      case VTERM_ATTR_ITALIC:
        SetFlag(pen, ProgramCell::Italic, val->boolean);
        break;
      case VTERM_ATTR_BLINK:
        SetFlag(pen, ProgramCell::Blink, val->boolean);
        break;
      case VTERM_ATTR_REVERSE:
        SetFlag(pen, ProgramCell::Reverse, val->boolean);
        break;
      case VTERM_ATTR_STRIKE:
        SetFlag(pen, ProgramCell::Strike, val->boolean);
        break;
      case VTERM_ATTR_FOREGROUND:
      case VTERM_ATTR_BACKGROUND: {
        bool fore = attr == VTERM_ATTR_FOREGROUND;
        VTermColor c = val->color;
        bool isDefault = fore ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
        vterm_state_convert_color_to_rgb(s.state_, &c);
        (fore ? pen.fg : pen.bg) = Rgb(c);
        SetFlag(pen, fore ? ProgramCell::DefaultFg : ProgramCell::DefaultBg, isDefault);
        break;
      }
      default:
        break;
    }
    return 1;
  }

  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    ProgramScreen& s = Self(user);
    if (prop == VTERM_PROP_ALTSCREEN) {
      bool on = val->boolean != 0;
      if (on && !s.alt_) {
        ProgramCell blank = s.Blank();
        FillCells(s.altBuf_.cells.data(), s.altBuf_.cells.size(), blank);
      }
      s.alt_ = on;
      s.edgeRow_ = -1;
      s.changed_ = true;
    } else if (prop == VTERM_PROP_CURSORVISIBLE) {
      s.cursorVisible_ = val->boolean != 0;
      s.changed_ = true;
    }
    return 1;  // every property is taken, so libvterm keeps the modes it was asked for
  }

  // A smaller screen keeps the rows down to the cursor: those above it go, as lines that
  // scrolled off, the way a terminal window shrinks.
  static int Resize(int rows, int cols, VTermPos* delta, void* user) {
    ProgramScreen& s = Self(user);
    rows = std::max(1, rows);
    cols = std::max(1, cols);
    int shift = s.rows_ > rows && s.cursorRow_ >= rows ? s.cursorRow_ - rows + 1 : 0;
    if (!s.alt_) {
      for (int r = 0; r < shift; ++r) s.KeepLine(s.mainBuf_, r);
    }
    for (ProgramScreen::Buffer* b : {&s.mainBuf_, &s.altBuf_}) {
      int from = b == &s.Shown() ? shift : 0;
      ProgramScreen::Buffer next;
      s.Allocate(next, cols, rows);
      for (int r = 0; r < rows && r + from < s.rows_; ++r) {
        const ProgramCell* old = s.Row(*b, r + from);
        std::copy(old, old + std::min(cols, s.cols_), &next.cells[static_cast<size_t>(r) * cols]);
        next.wrapped[static_cast<size_t>(r)] = s.Wrapped(*b, r + from);
      }
      *b = std::move(next);
    }
    s.cols_ = cols;
    s.rows_ = rows;
    // The kept lines' room grows with the screen, here where the screen grows too, so
    // that a line scrolling off never asks for memory in the middle of a flood.
    for (ProgramScreen::KeptRow& kept : s.kept_) kept.text.reserve(static_cast<size_t>(cols));
    s.edgeRow_ = -1;
    s.cursorRow_ = std::clamp(s.cursorRow_ - shift, 0, rows - 1);
    s.cursorCol_ = std::min(s.cursorCol_, cols - 1);
    if (delta != nullptr) delta->row -= shift;
    s.changed_ = true;
    return 1;
  }

  // CSI 3 J, which this libvterm leaves alone: the terminal forgets its scroll-back, so
  // `clear` leaves nothing of what came before it.
  static int Csi(const char* leader, const long args[], int argcount, const char* intermed,
                 char command, void* user) {
    ProgramScreen& s = Self(user);
    if (command == 'J' && leader == nullptr && intermed == nullptr && argcount == 1 &&
        CSI_ARG(args[0]) == 3) {
      s.keptFirst_ = s.keptCount_ = 0;
      return 1;
    }
    return 0;
  }

  static void Output(const char* bytes, size_t len, void* user) {
    ProgramScreen& s = Self(user);
    if (s.answer_) s.answer_(bytes, len);
  }
};

namespace {

const VTermStateCallbacks StateCallbacks = {
    ProgramScreenCallbacks::PutGlyph,
    ProgramScreenCallbacks::MoveCursor,
    ProgramScreenCallbacks::ScrollRect,
    ProgramScreenCallbacks::MoveRect,
    ProgramScreenCallbacks::Erase,
    ProgramScreenCallbacks::InitPen,
    ProgramScreenCallbacks::SetPenAttr,
    ProgramScreenCallbacks::SetTermProp,
    nullptr,  // bell
    ProgramScreenCallbacks::Resize,
    nullptr,  // line info (double width lines are drawn single)
};

const VTermParserCallbacks Fallbacks = {
    nullptr, nullptr, nullptr, ProgramScreenCallbacks::Csi, nullptr, nullptr, nullptr,
};

}  // namespace

size_t ProgramScreen::SizeBytes(int cols, int rows) {
  // Each piece rounded up, a line record for each of the two screens.
  const size_t rounding = 64;
  return (static_cast<size_t>(cols) + 7) / 8 + 2 * sizeof(VTermLineInfo) * rows + 3 * rounding;
}

// Room for libvterm's records at this size, and for the new ones a change of size makes
// while the old are still held.
ProgramScreen::ProgramScreen(int cols, int rows, size_t keptLines)
    : reserve_(FixedBytes + 2 * SizeBytes(std::max(1, cols), std::max(1, rows))),
      cols_(std::max(1, cols)),
      rows_(std::max(1, rows)),
      keptLimit_(keptLines) {
  Allocate(mainBuf_, cols_, rows_);
  Allocate(altBuf_, cols_, rows_);
  kept_.resize(keptLimit_);
  for (KeptRow& kept : kept_) kept.text.reserve(static_cast<size_t>(cols_));
  csiParams_.reserve(64);        // what a control sequence keeps of its parameters, at most
  if (!reserve_.Made()) return;  // out of memory: it shows blanks and reads nothing
  vt_ = reserve_.NewTerminal(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, ProgramScreenCallbacks::Output, this);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state_, &StateCallbacks, this);
  vterm_state_set_unrecognised_fallbacks(state_, &Fallbacks, this);
  // Bold with one of the eight colours takes its bright twin, as xterm draws it.
  vterm_state_set_bold_highbright(state_, 1);
  vterm_state_reset(state_, 1);
  ProgramScreenCallbacks::InitPen(this);
  ProgramCell blank = Blank();
  std::fill(mainBuf_.cells.begin(), mainBuf_.cells.end(), blank);
  std::fill(altBuf_.cells.begin(), altBuf_.cells.end(), blank);
}

ProgramScreen::~ProgramScreen() {
  if (vt_ != nullptr) vterm_free(vt_);
}

void ProgramScreen::UseKeyboard(const std::function<void(VTerm*)>& press) {
  if (vt_ == nullptr) return;
  vterm_output_set_callback(vt_, nullptr, nullptr);
  press(vt_);
  vterm_output_set_callback(vt_, ProgramScreenCallbacks::Output, this);
}

void ProgramScreen::Allocate(Buffer& b, int cols, int rows) {
  b.cells.assign(static_cast<size_t>(cols) * rows, Blank());
  b.rowAt.resize(static_cast<size_t>(rows));
  b.wrapped.assign(static_cast<size_t>(rows), 0);
  for (int r = 0; r < rows; ++r) b.rowAt[r] = r;
}

ProgramCell ProgramScreen::Blank() const {
  ProgramCell blank = pen_;
  blank.ch = U' ';
  blank.width = 1;
  // An erased cell takes the pen's background only (as terminals erase).
  blank.flags &= ProgramCell::DefaultFg | ProgramCell::DefaultBg | ProgramCell::Reverse;
  return blank;
}

namespace {

// The bytes at the end of text that begin a UTF-8 character without all of its bytes.
size_t CutCharacterBytes(const char* text, size_t size) {
  size_t back = 0;
  while (back < 3 && back < size &&
         (static_cast<unsigned char>(text[size - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  if (back == size) return 0;
  auto lead = static_cast<unsigned char>(text[size - 1 - back]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead >= 0xF8) length = 1;  // no lead byte of UTF-8
  return length > back + 1 ? back + 1 : 0;
}

}  // namespace

// How much of a piece of plain text (ASCII or UTF-8) need never reach libvterm: of a flood that
// goes on for more lines than the screen and its kept lines can hold, the start would only scroll
// away unseen. The cut is made after a CR LF at least twice the screen's rows plus the
// kept lines before the end of the plain text: those lines push every row from before
// the cut off the screen and out of the kept lines, whatever row the cursor was on, and
// each of them starts at the left edge either way. Only while the terminal is still in
// its first state: a scroll region or a mode would keep rows from before on the screen.
size_t ProgramScreen::PlainLength(const char* bytes, size_t size, size_t& lineFeeds,
                                  bool& notPlain) {
  // A word with a byte below 0x20 or above 0x7E in it (each test is exact for "any").
  constexpr uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
  auto anyNotPrintable = [](uint64_t w) {
    return (((w - Ones * 0x20) & ~w) | ((w + Ones * (0x7F - 0x7E)) | w)) & Highs;
  };
  size_t plainEnd = 0;
  while (plainEnd < size) {
    // Printable ASCII is nearly all of it: through that eight bytes at a time, then up to
    // the byte that stopped the word.
    while (size - plainEnd >= 8) {
      uint64_t w;
      std::memcpy(&w, bytes + plainEnd, 8);
      if (anyNotPrintable(w) != 0) break;
      plainEnd += 8;
    }
    while (plainEnd < size && static_cast<unsigned char>(bytes[plainEnd]) - 0x20u < 0x5Fu) {
      ++plainEnd;
    }
    if (plainEnd == size) break;
    unsigned char c = static_cast<unsigned char>(bytes[plainEnd]);
    if (c < 0x80) {
      if (c == '\n') {
        ++lineFeeds;
      } else if ((c < 0x20 || c == 0x7F) && c != '\r' && c != '\t' && c != '\b') {
        notPlain = true;
        break;
      }
      ++plainEnd;
      continue;
    }
    // UTF-8 text is plain too, but not the C1 controls that libvterm obeys (U+0080 to
    // U+009F), nor bytes that are no UTF-8; a character cut off at the end waits for the
    // next piece.
    char32_t cp = 0;
    const int length = DecodeUtf8(std::string_view(bytes + plainEnd, size - plainEnd), cp);
    if (length == 0) break;
    if (length < 0 || cp < 0xA0) {
      notPlain = true;
      break;
    }
    plainEnd += static_cast<size_t>(length);
  }
  return plainEnd;
}

size_t ProgramScreen::PlainSkip(const char* bytes, size_t size) {
  size_t lineFeeds = 0;
  bool notPlain = false;
  const size_t plainEnd = PlainLength(bytes, size, lineFeeds, notPlain);
  if (notPlain) plainSoFar_ = false;
  return PlainCut(bytes, plainEnd, lineFeeds, nullptr);
}

size_t ProgramScreen::PlainCut(const char* bytes, size_t plainEnd, size_t lineFeeds,
                               size_t* feedsAfter) const {
  size_t after = 2 * static_cast<size_t>(rows_) + keptLimit_ + 2;  // line feeds after the cut
  if (lineFeeds <= after) return 0;
  // Back from the end of the plain text past `after` line feeds, then on back to a CR LF,
  // counting the line feeds passed.
  size_t i = plainEnd, seen = 0;
  while (i > 0 && seen < after) {
    const void* feed = memrchr(bytes, '\n', i);
    i = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - bytes) : 0;
    if (feed != nullptr) ++seen;
  }
  while (i > 0 && !(bytes[i] == '\n' && bytes[i - 1] == '\r')) {
    if (bytes[--i] == '\n') ++seen;
  }
  if (i == 0) return 0;
  if (feedsAfter != nullptr) *feedsAfter = seen - 1;  // the one at i stays before the cut
  return i + 1;
}

// This libvterm has faults that a program's output reaches: it stores every parameter of
// a control sequence without checking its room for them (sixteen), its answer to a
// settings request (DCS $ q) formats garbage, a string whose closing ESC \ has a
// control character between its two bytes, or comes in two writes, makes it read past
// the bytes it was given, and a REP (CSI b) loops forever when the glyph it repeats has
// no width. So parameters past the room are dropped, device control strings and
// operating system commands (titles), which never put text on the screen, are not
// passed on, and a REP goes only when there is a glyph with a width to repeat;
// everything else goes to libvterm untouched, in runs.
// Held plain text is read in pieces of this much at most: this libvterm decodes each
// write into an array on the stack, four bytes for every byte.
constexpr size_t MostReadAtOnce = 8 * 1024;
// What may be held: past it (lines too long to be cut) the text is read.
constexpr size_t MostHeld = 256 * 1024;

void ProgramScreen::Feed(const char* bytes, size_t size) {
  if (OutOfMemory()) return;
  if (TryHold(bytes, size)) return;
  FlushHeld();
  FeedNow(bytes, size);
}

bool ProgramScreen::TryHold(const char* bytes, size_t size) {
  if (!deferPlain_ || !plainSoFar_ || !heldUtf8_.empty() || heldSize_ + size > MostHeld) {
    return false;
  }
  if (!held_) {
    // Without memory for it, nothing is held: the text is read as it comes.
    held_.reset(new (std::nothrow) char[MostHeld]);
    if (!held_) return false;
  }
  size_t lineFeeds = 0;
  bool notPlain = false;
  std::memcpy(held_.get() + heldSize_, bytes, size);
  const size_t plain =
      PlainLength(held_.get() + heldScanned_, heldSize_ + size - heldScanned_, lineFeeds, notPlain);
  if (notPlain) return false;  // as it was: Feed reads what is held, then these bytes
  heldSize_ += size;
  heldScanned_ += plain;
  heldLineFeeds_ += lineFeeds;
  // Cut down to its last lines once they are twice what can stay seen and fill a quarter
  // of the room: each byte is then copied and scanned once, and only the few lines kept
  // are gone over again, now and then.
  const size_t after = 2 * static_cast<size_t>(rows_) + keptLimit_ + 2;
  if (heldLineFeeds_ > 2 * after && heldSize_ >= MostHeld / 4) {
    size_t feedsAfter = 0;
    if (size_t cut = PlainCut(held_.get(), heldScanned_, heldLineFeeds_, &feedsAfter); cut > 0) {
      std::memmove(held_.get(), held_.get() + cut, heldSize_ - cut);
      heldSize_ -= cut;
      heldScanned_ -= cut;
      heldLineFeeds_ = feedsAfter;
      heldCut_ = true;
    }
  }
  return true;
}

void ProgramScreen::FlushHeld() {
  if (heldSize_ == 0) return;
  const size_t size = heldSize_;
  heldSize_ = heldScanned_ = heldLineFeeds_ = 0;
  if (OutOfMemory()) return;
  // The rest starts at the left edge, as it would after the CR LF it was cut after.
  if (heldCut_) vterm_input_write(vt_, "\r", 1);
  heldCut_ = false;
  // Cut only where a character starts.
  const char* held = held_.get();
  size_t at = 0;
  while (size - at > MostReadAtOnce) {
    size_t end = at + MostReadAtOnce;
    while (end > at && (static_cast<unsigned char>(held[end]) & 0xC0) == 0x80) --end;
    if (end == at) break;
    FeedNow(held + at, end - at);
    at = end;
  }
  FeedNow(held + at, size - at);
}

void ProgramScreen::FeedNow(const char* bytes, size_t size) {
  if (!heldUtf8_.empty()) {
    // The held start goes on with the bytes that belong to it, and no more: the piece is
    // never copied whole (it may be large, and memory short).
    auto lead = static_cast<unsigned char>(heldUtf8_[0]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    size_t take = 0;
    while (heldUtf8_.size() + take < length && take < size &&
           (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80) {
      ++take;
    }
    bool complete = heldUtf8_.size() + take == length;
    if (!complete && take == size) {
      heldUtf8_.append(bytes, size);  // still cut off: wait for the rest
      return;
    }
    if (!complete) {
      // A broken character: libvterm reads it as the one it is only with the character
      // after it in the same write, so that one goes too.
      size_t next = take;
      auto c = static_cast<unsigned char>(bytes[next]);
      size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 && c < 0xF8 ? 3 : c >= 0xC0 ? 2 : 1;
      ++take;
      while (take < size && take - next < n &&
             (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80) {
        ++take;
      }
    }
    char joined[8];
    size_t joinedSize = heldUtf8_.size() + take;
    std::memcpy(joined, heldUtf8_.data(), heldUtf8_.size());
    std::memcpy(joined + heldUtf8_.size(), bytes, take);
    heldUtf8_.clear();
    FeedRun(joined, joinedSize, take == size);
    bytes += take;
    size -= take;
    if (size == 0) return;
  }
  FeedRun(bytes, size, true);
}

void ProgramScreen::FeedRun(const char* bytes, size_t size, bool holdCut) {
  constexpr int MaxSeparators = 15;  // sixteen parameters
  if (plainSoFar_) {
    if (size_t skip = PlainSkip(bytes, size); skip > 0) {
      // The rest starts at the left edge, as it would after the CR LF.
      vterm_input_write(vt_, "\r", 1);
      bytes += skip;
      size -= skip;
    }
  }
  size_t runStart = 0;
  auto skip = [&](size_t i) {  // byte i is not passed on
    if (i > runStart) vterm_input_write(vt_, bytes + runStart, i - runStart);
    runStart = i + 1;
  };
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (guard_) {
      case Guard::Ground: {
        // Plain text is most of it: on to the next escape at once.
        const void* esc = std::memchr(bytes + i, 0x1B, size - i);
        if (esc == nullptr) {
          i = size;
          break;
        }
        i = static_cast<size_t>(static_cast<const char*>(esc) - bytes);
        guard_ = Guard::Escape;
        escapeMark_ = 0;
        break;
      }
      case Guard::Escape:
        if (c == '[') {
          guard_ = Guard::Csi;
          separators_ = 0;
          csiParams_.clear();
        } else if (c == 'P' || c == ']') {
          // The ESC before it went to libvterm already; a CAN makes it forget it.
          skip(i);
          vterm_input_write(vt_, "\x18", 1);
          guard_ = c == 'P' ? Guard::Dcs : Guard::Osc;
        } else if (c == '8' && escapeMark_ == '#') {
          // The alignment test (ESC # 8) fills the screen with E's, which libvterm does not
          // keep as the glyph to repeat.
          skip(i);
          int width = repWidth_;
          vterm_input_write(vt_, "8", 1);
          repWidth_ = width;
          guard_ = Guard::Ground;
        } else if (c == 0x18 || c == 0x1A || (c >= 0x30 && c <= 0x7E)) {
          guard_ = Guard::Ground;
        } else if (c == 0x1B) {
          escapeMark_ = 0;
        } else if (c >= 0x20 && c <= 0x2F) {
          escapeMark_ = escapeMark_ == 0 && c == '#' ? '#' : 1;
        }
        // Intermediates, other controls and bytes past ASCII leave the sequence going, and
        // libvterm still takes a [ or P after them as its start: so does this.
        break;
      case Guard::Csi:
        if (csiParams_.size() < 64) csiParams_ += static_cast<char>(c);
        if (c == ';' || c == ':') {
          if (++separators_ > MaxSeparators) skip(i);
        } else if (c == 'm') {
          // A change of dim or invisible: through the m to libvterm first, so text before
          // it keeps the old pen.
          uint16_t flags = RenditionFlags();
          if (flags != pen_.flags) {
            vterm_input_write(vt_, bytes + runStart, i + 1 - runStart);
            runStart = i + 1;
            SetFlag(pen_, ProgramCell::Dim, (flags & ProgramCell::Dim) != 0);
            SetFlag(pen_, ProgramCell::Invisible, (flags & ProgramCell::Invisible) != 0);
          }
          guard_ = Guard::Ground;
        } else if (c == 0x1B) {
          guard_ = Guard::Escape;
          escapeMark_ = 0;
        } else if (c == 'b') {
          // Everything before it written first, so the glyph it would repeat is known; a CAN
          // in its place makes libvterm drop the sequence.
          skip(i);
          vterm_input_write(vt_, repWidth_ > 0 ? "b" : "\x18", 1);
          guard_ = Guard::Ground;
        } else if ((c >= 0x40 && c <= 0x7E) || c == 0x18 || c == 0x1A) {
          guard_ = Guard::Ground;
        }
        break;
      case Guard::Dcs:
      case Guard::Osc:
        skip(i);
        if (c == 0x1B) guard_ = Guard::StringEscape;
        // An operating system command may end with BEL too.
        if (c == 0x18 || c == 0x1A || (c == 0x07 && guard_ == Guard::Osc)) guard_ = Guard::Ground;
        break;
      case Guard::StringEscape:
        if (c == '\\') {
          skip(i);
          guard_ = Guard::Ground;
        } else {
          // Not the string's end: the ESC begins a new sequence.
          skip(i);
          vterm_input_write(vt_, "\x1b", 1);
          guard_ = Guard::Escape;
          escapeMark_ = 0;
          --i;  // this byte again, after the ESC
          runStart = i + 1;
        }
        break;
    }
  }
  size_t end = size;
  if (guard_ == Guard::Ground && holdCut) {
    end -= CutCharacterBytes(bytes + runStart, size - runStart);
  }
  if (end > runStart) vterm_input_write(vt_, bytes + runStart, end - runStart);
  heldUtf8_.assign(bytes + end, size - end);
}

// Dim (2, ended by 22 or 0) and invisible (8, ended by 28 or 0) from the parameters of
// an SGR; a colour's own numbers (38;5;2, 48;2;8;8;8) are skipped. A sequence with a
// private marker (CSI > 4 m) is none. Gives the pen's flags with those two as the SGR
// leaves them. Read in place: colourful output sends many.
uint16_t ProgramScreen::RenditionFlags() const {
  constexpr size_t MaxParams = 32;
  ProgramCell pen = pen_;
  // Longer than any rendition has reason to be: left as it is.
  if (csiParams_.size() >= 64) return pen.flags;
  int numbers[MaxParams];
  bool hasSub[MaxParams];
  size_t count = 0;
  int number = 0;
  bool sub = false;
  for (size_t i = 0; i < csiParams_.size() && count < MaxParams; ++i) {
    char c = csiParams_[i];
    if (c >= '0' && c <= '9') {
      if (!sub) number = std::min(number * 10 + (c - '0'), 100000);
    } else if (c == ':') {
      sub = true;
    } else if (c == ';' || c == 'm') {
      numbers[count] = number;
      hasSub[count++] = sub;
      number = 0;
      sub = false;
    } else {
      return pen.flags;
    }
  }
  for (size_t k = 0; k < count; ++k) {
    int n = numbers[k];
    if ((n == 38 || n == 48 || n == 58) && !hasSub[k] && k + 1 < count) {
      k += numbers[k + 1] == 5 ? 2 : numbers[k + 1] == 2 ? 4 : 1;
    } else if (n == 0) {
      SetFlag(pen, ProgramCell::Dim | ProgramCell::Invisible, false);
    } else if (n == 2 || n == 22) {
      SetFlag(pen, ProgramCell::Dim, n == 2);
    } else if (n == 8 || n == 28) {
      SetFlag(pen, ProgramCell::Invisible, n == 8);
    }
  }
  return pen.flags;
}

void ProgramScreen::Resize(int cols, int rows) {
  FlushHeld();  // what came before, at the old size
  cols = std::max(1, cols);
  rows = std::max(1, rows);
  if (cols == cols_ && rows == rows_) return;
  if (OutOfMemory()) return;
  // libvterm's new records at the new size have to be there before it asks: a size the
  // memory cannot be had for ends the run instead.
  if (!reserve_.Ensure(SizeBytes(cols, rows))) {
    reserve_.MarkOutOfMemory();
    return;
  }
  vterm_set_size(vt_, rows, cols);
  // This libvterm keeps the scroll region through a resize even when it no longer fits,
  // and then scrolls with a negative size. Terminals reset it on a resize anyway (the
  // cursor saved and restored around, as the reset homes it).
  static const char ResetRegion[] =
      "\x1b"
      "7\x1b[r\x1b"
      "8";
  vterm_input_write(vt_, ResetRegion, sizeof ResetRegion - 1);
  // That ends a sequence libvterm was in; the rest of a string that is not passed on
  // still is not.
  if (guard_ == Guard::Escape || guard_ == Guard::Csi) guard_ = Guard::Ground;
}

const ProgramCell& ProgramScreen::CellAt(int col, int row) const {
  static const ProgramCell outside{};
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return outside;
  return Row(Shown(), row)[col];
}

const ProgramCell& ProgramScreen::MainCellAt(int col, int row) const {
  static const ProgramCell outside{};
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return outside;
  return Row(mainBuf_, row)[col];
}

bool ProgramScreen::TakeChanged() {
  bool was = changed_;
  changed_ = false;
  return was;
}

void ProgramScreen::RowText(const ProgramCell* row, int cols, std::string& text) {
  int end = cols;  // trailing blanks are no text
  while (end > 0 && (row[end - 1].ch == U' ' || row[end - 1].ch == 0)) --end;
  if (end > 0 && end < cols && row[end - 1].width == 2 && row[end].ch == 0) ++end;
  text.resize(static_cast<size_t>(end));
  size_t out = 0;
  for (int c = 0; c < end; ++c) {
    char32_t ch = row[c].ch;
    if (ch >= 0x20 && ch < 0x7F) {
      text[out++] = static_cast<char>(ch);
      continue;
    }
    if (ch == 0) {
      // The right half of a wide character: its left half wrote for both cells. One whose
      // left half was written over is a blank.
      if (c > 0 && row[c - 1].width == 2) continue;
      text[out++] = ' ';
      continue;
    }
    std::optional<uint8_t> byte = UnicodeToCp1252(ch);
    bool printable = byte && *byte >= 0x20 && *byte != 0x7F;
    text[out++] = printable ? static_cast<char>(*byte) : '?';
    // A character two cells wide takes two in the window too, so the program's columns
    // stay where it put them.
    if (row[c].width == 2 && c + 1 < end && row[c + 1].ch == 0) text[out++] = printable ? ' ' : '?';
  }
  text.resize(out);
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

void ProgramScreen::KeepLine(Buffer& b, int row) {
  if (keptLimit_ == 0) return;
  size_t slot;
  if (keptCount_ < keptLimit_) {
    slot = (keptFirst_ + keptCount_++) % keptLimit_;
  } else {
    slot = keptFirst_;  // the oldest row's storage serves the newest
    keptFirst_ = (keptFirst_ + 1) % keptLimit_;
  }
  KeptRow& kept = kept_[slot];
  RowText(Row(b, row), cols_, kept.text);
  kept.width = cols_;
  kept.wrapped = Wrapped(b, row) != 0;
}

std::vector<std::string> ProgramScreen::MainScreenText() const {
  std::vector<KeptRow> rows;
  rows.reserve(keptCount_ + static_cast<size_t>(rows_));
  for (size_t i = 0; i < keptCount_; ++i) rows.push_back(kept_[(keptFirst_ + i) % keptLimit_]);
  for (int r = 0; r < rows_; ++r) {
    KeptRow row;
    RowText(Row(mainBuf_, r), cols_, row.text);
    row.width = cols_;
    row.wrapped = mainBuf_.wrapped[static_cast<size_t>(mainBuf_.rowAt[r])] != 0;
    rows.push_back(std::move(row));
  }
  while (!rows.empty() && rows.back().text.empty()) rows.pop_back();
  std::vector<std::string> lines;
  size_t lineWidth = 0;  // the widths of the rows the last line is made of
  for (KeptRow& row : rows) {
    if (row.wrapped && !lines.empty()) {
      lines.back().resize(lineWidth, ' ');
      lines.back() += row.text;
      lineWidth += static_cast<size_t>(row.width);
    } else {
      lines.push_back(std::move(row.text));
      lineWidth = static_cast<size_t>(row.width);
    }
  }
  if (lines.size() > keptLimit_) {
    lines.erase(lines.begin(), lines.end() - static_cast<ptrdiff_t>(keptLimit_));
  }
  return lines;
}

}  // namespace kova::host
