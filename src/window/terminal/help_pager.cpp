// The help pager's text handling: decoding (bad UTF-8 shows as U+FFFD, tabs expand to
// eight columns, control characters drop), wrapping, drawing, the paging keys and search.
#include "window/terminal/help_pager.h"

#include <algorithm>
#include <string_view>

#include "base/charset.h"
#include "services/help_file.h"

namespace kova::host {
namespace {

// Turns help text into lines of code points, the lines into rows as wide as the terminal, and the
// rows into coloured cells. Load fills lines_, and Layout derives rows_ from them, so a change of
// text or width has to go through Layout before rows_ is used again. Scrolling and drawing count
// in wrapped rows from top_. Searching runs over whole lines instead, and RowOf turns a match's
// line and offset back into a row. While typing_ is set, Handle passes its events to
// HandleSearchKey.
constexpr COLORREF TextFg = RGB(192, 192, 192);
constexpr COLORREF TextBg = RGB(0, 0, 0);
constexpr COLORREF StatusFg = RGB(0, 0, 0);
constexpr COLORREF StatusBg = RGB(192, 192, 192);
constexpr COLORREF MatchFg = RGB(0, 0, 0);
constexpr COLORREF MatchBg = RGB(255, 255, 0);

// A newline closes a line, and leftover text at the end becomes a last one: "a\n\nb\n" gives "a",
// "" and "b", with no empty line after the final newline.
void SplitLines(std::string_view text, std::vector<std::u32string>& lines) {
  std::u32string line;
  while (!text.empty()) {
    char32_t cp = TakeUtf8(text);
    if (cp == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (cp == '\t') {
      // At least one space goes in, even on a tab stop: from column 3 the line grows to 8, from
      // column 8 to 16.
      do line += U' ';
      while (line.size() % 8 != 0);
    } else if (cp >= 0x20 && cp != 0x7F && (cp < 0x80 || cp >= 0xA0)) {
      line += cp;
    }
    // CR and the other control characters take no cell.
  }
  if (!line.empty()) lines.push_back(line);
}

// Writes the full width of row y: short text is padded with spaces in the same colours, so old
// cells vanish and the status bar spans the row; longer text is cut. The cells must already reach
// past row y.
void PutText(std::vector<ScreenCell>& cells, int width, int y, std::u32string_view text,
             COLORREF fg, COLORREF bg) {
  for (int x = 0; x < width; ++x) {
    char32_t ch = x < static_cast<int>(text.size()) ? text[x] : U' ';
    cells[static_cast<size_t>(y) * width + x] = ScreenCell{ch, fg, bg};
  }
}

std::u32string Widen(const std::string& ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

// Letters compared without regard to case: ASCII and the Latin-1 letters.
char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // In Latin-1 the small letters sit 32 above the capitals (0xC0 to 0xE0); 0xD7 is the
  // multiplication sign, not a letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

// Where pattern starts in text at or after from, case ignored; npos when nowhere.
size_t FindFolded(std::u32string_view text, std::u32string_view pattern, size_t from) {
  // An empty pattern must give npos: Render steps on by the pattern's length and would never
  // finish with a step of zero.
  if (pattern.empty() || pattern.size() > text.size()) return std::u32string_view::npos;
  for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && Fold(text[i + k]) == Fold(pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return std::u32string_view::npos;
}

}  // namespace

// "one two three" at width 5 gives {0,4}, {4,4} and {8,5}; at width 7 the space at 7 falls on the
// break and is skipped, giving {0,7} and {8,5}.
std::vector<WrapRow> WrapLine(std::u32string_view line, int width) {
  std::vector<WrapRow> rows;
  int size = static_cast<int>(line.size());
  if (width <= 0) return rows;
  int start = 0;
  do {
    if (size - start <= width) {
      rows.push_back(WrapRow{start, size - start});
      break;
    }
    int end = start + width;
    int next = end;
    if (line[end] == U' ') {
      next = end + 1;  // the word ends with the row: the space between takes no row
    } else {
      int b = end;
      while (b > start && line[b - 1] != U' ') --b;
      // With no space in reach b ends at start and the word is cut at the full width. Either way
      // next lies beyond start, so the loop advances.
      if (b > start) end = next = b;  // after the last space in reach
    }
    rows.push_back(WrapRow{start, end - start});
    start = next;
  } while (start < size);
  return rows;
}

// Opening at a topic needs the size from an earlier Layout, since without rows there is nothing to
// scroll to. The last search text survives a load, but the match position is reset because it
// indexes the old lines.
void HelpPager::Load(const std::string& hostPath, const std::string& topic) {
  lines_.clear();
  typing_ = false;
  notFound_ = false;
  matchLine_ = -1;
  std::string text;
  loaded_ = ReadHelpFile(hostPath, text);
  if (loaded_) {
    SplitLines(text, lines_);
  } else {
    std::string note = "The help file " + hostPath + " cannot be read.";
    SplitLines(note, lines_);
  }
  // Must come before Layout, which would otherwise take the line to keep in view from the old
  // text's rows.
  top_ = 0;
  Layout(width_, height_);
  if (loaded_ && !topic.empty()) {
    // The result is used as an index into lines_, so HelpLines and SplitLines have to count lines
    // alike.
    const size_t line = FindHelpTopic(HelpLines(text), topic);
    if (line != NoHelpTopic && line < lines_.size()) ScrollTo(RowOf(static_cast<int>(line), 0));
  }
}

void HelpPager::Layout(int cols, int rows) {
  // Keep the first line shown in view across a change of width.
  int firstLine = top_ < static_cast<int>(rows_.size()) ? rows_[top_].line : 0;
  width_ = std::max(0, cols);
  height_ = std::max(0, rows);
  rows_.clear();
  if (width_ > 0) {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
      for (const WrapRow& w : WrapLine(lines_[i], width_)) {
        rows_.push_back(Row{i, w.start, w.length});
      }
    }
  }
  top_ = 0;
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    if (rows_[r].line == firstLine) {
      top_ = r;
      break;
    }
  }
  // The new height may allow less scrolling than before, so the row found is clamped again.
  ScrollTo(top_);
}

// The last page stays full: 100 rows on a terminal 25 high leave 24 for text, so the top stops at
// 76.
int HelpPager::MaxTop() const {
  return std::max(0, WrappedRows() - TextRows());
}

void HelpPager::ScrollTo(int top) {
  top_ = std::clamp(top, 0, MaxTop());
}

void HelpPager::Render(std::vector<ScreenCell>& cells) const {
  if (width_ <= 0 || height_ <= 0) return;
  cells.resize(static_cast<size_t>(width_) * height_);
  for (int y = 0; y < TextRows(); ++y) {
    int r = top_ + y;
    std::u32string_view text;
    if (r < WrappedRows()) {
      const std::u32string& line = lines_[rows_[r].line];
      text = std::u32string_view(line).substr(static_cast<size_t>(rows_[r].start),
                                              static_cast<size_t>(rows_[r].length));
    }
    PutText(cells, width_, y, text, TextFg, TextBg);
    // What was searched for stands out wherever it shows.
    for (size_t at = FindFolded(text, pattern_, 0); at != std::u32string_view::npos;
         at = FindFolded(text, pattern_, at + pattern_.size())) {
      // Matches are sought row by row here, so one that runs across a wrap is found by FindFrom
      // but not coloured.
      for (size_t k = 0; k < pattern_.size(); ++k) {
        ScreenCell& cell = cells[static_cast<size_t>(y) * width_ + at + k];
        cell.fg = MatchFg;
        cell.bg = MatchBg;
      }
    }
  }
  std::u32string status;
  if (typing_) {
    status = U"/" + typed_;
  } else if (notFound_) {
    status = U" Not found: " + pattern_ + U"   (press a key)";
  } else {
    // The status counts wrapped rows from one: top_ 76 with 24 text rows of 100 shows "77-100 of
    // 100".
    int last = std::min(WrappedRows(), top_ + TextRows());
    status = Widen(" Help  " + std::to_string(WrappedRows() == 0 ? 0 : top_ + 1) + "-" +
                   std::to_string(last) + " of " + std::to_string(WrappedRows()) +
                   "   Up Down PgUp PgDn Home End: move   /: search  n: next   Esc q: leave");
  }
  PutText(cells, width_, height_ - 1, status, StatusFg, StatusBg);
}

// Picks the last row of the line that starts at or before offset: with rows starting at 0, 4 and
// 8, offset 6 is on the second. A space dropped at a break counts to the row before it.
int HelpPager::RowOf(int line, int offset) const {
  int found = 0;
  for (int r = 0; r < WrappedRows(); ++r) {
    if (rows_[r].line > line) break;
    if (rows_[r].line == line && rows_[r].start <= offset) found = r;
    if (rows_[r].line < line) found = r + 1;
  }
  return std::min(found, std::max(0, WrappedRows() - 1));
}

bool HelpPager::FindFrom(int line, int offset) {
  for (int i = std::max(0, line); i < static_cast<int>(lines_.size()); ++i) {
    // Only the first line is searched from offset, later ones from their start. The search does
    // not go round to the top, and a failure leaves top_ and the last match as they were.
    size_t from = i == line ? static_cast<size_t>(std::max(0, offset)) : 0;
    size_t at = FindFolded(lines_[i], pattern_, from);
    if (at == std::u32string_view::npos) continue;
    matchLine_ = i;
    matchOffset_ = static_cast<int>(at);
    ScrollTo(RowOf(i, matchOffset_));
    return true;
  }
  return false;
}

void HelpPager::HandleSearchKey(const InputEvent& event) {
  if (event.kind != InputEvent::Kind::Char) return;
  uint8_t c = event.code;
  if (c == 27 || c == 3) {
    typing_ = false;  // the search is given up; the pager stays
  } else if (c == 8) {
    if (!typed_.empty()) {
      typed_.pop_back();
    } else {
      typing_ = false;
    }
  } else if (c == 13) {
    typing_ = false;
    // Enter on an empty prompt repeats the last search text.
    if (!typed_.empty()) pattern_ = typed_;
    if (pattern_.empty()) return;
    // From the top row shown, as less starts at the screen.
    int line = top_ < WrappedRows() ? rows_[top_].line : 0;
    int offset = top_ < WrappedRows() ? rows_[top_].start : 0;
    notFound_ = !FindFrom(line, offset);
  } else if (c >= 0x20 && c != 0x7F) {
    // Typed characters arrive as cp1252 bytes, while lines_ holds Unicode code points.
    char32_t cp = Cp1252ToUnicode(c);
    if (cp != 0 && typed_.size() < 200) typed_ += cp;
  }
}

bool HelpPager::Handle(const InputEvent& event) {
  int page = std::max(1, TextRows() - 1);  // a page keeps one row for context
  if (typing_) {
    HandleSearchKey(event);
    return true;
  }
  if (notFound_ && (event.kind == InputEvent::Kind::Char || event.kind == InputEvent::Kind::Key)) {
    notFound_ = false;  // the note has been seen; the key does its work too
  }
  if (event.kind == InputEvent::Kind::Char) {
    switch (event.code) {
      case '/':
        typing_ = true;
        typed_.clear();
        break;
      case 'n':
        if (!pattern_.empty()) {
          // One past the last match, so n moves on instead of finding the same place again; after
          // a fresh load it starts at the line on top.
          bool found = matchLine_ >= 0 ? FindFrom(matchLine_, matchOffset_ + 1)
                                       : FindFrom(top_ < WrappedRows() ? rows_[top_].line : 0, 0);
          notFound_ = !found;
        }
        break;
      case 27:
      case 'q':
      case 'Q':
      case 3:  // Ctrl+C
        return false;
      case ' ':
        ScrollTo(top_ + page);
        break;
      case 'b':
      case 'B':
        ScrollTo(top_ - page);
        break;
      case 13:
      case 'j':
        ScrollTo(top_ + 1);
        break;
      case 'k':
        ScrollTo(top_ - 1);
        break;
      default:
        break;
    }
  } else if (event.kind == InputEvent::Kind::Key) {
    // Virtual keys share numbers with characters (VK_UP is 0x26, also '&'), so the kind has to be
    // checked before the code.
    switch (event.code) {
      case VK_UP:
        ScrollTo(top_ - 1);
        break;
      case VK_DOWN:
        ScrollTo(top_ + 1);
        break;
      case VK_PRIOR:
        ScrollTo(top_ - page);
        break;
      case VK_NEXT:
        ScrollTo(top_ + page);
        break;
      case VK_HOME:
        ScrollTo(0);
        break;
      case VK_END:
        ScrollTo(MaxTop());
        break;
      default:
        break;
    }
  } else if (event.kind == InputEvent::Kind::Mouse && !event.release) {
    // Buttons 64 and 65 are the wheel, up and down.
    if (event.button == 64) ScrollTo(top_ - 3);
    if (event.button == 65) ScrollTo(top_ + 3);
  }
  return true;
}

}  // namespace kova::host
