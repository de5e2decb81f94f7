// The help pager's text handling: decoding (bad UTF-8 shows as U+FFFD, tabs expand to
// eight columns, control characters drop), wrapping, drawing and the paging keys.
#include "host/terminal/help_pager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/charset.h"

namespace kova::host {
namespace {

// Load decodes a file into lines_, Layout cuts those lines into rows for the current width, and
// Render copies the rows from top_ down into a grid of cells. A row holds only a line index and a
// start offset, so rows_ must be rebuilt whenever lines_ or the width changes; Load does so by
// calling Layout with the stored size. Handle moves top_ through ScrollTo, which keeps it in
// range.
constexpr size_t MaxHelpBytes = 16u << 20;  // a help file larger than this is cut short
constexpr COLORREF TextFg = RGB(192, 192, 192);
constexpr COLORREF TextBg = RGB(0, 0, 0);
constexpr COLORREF StatusFg = RGB(0, 0, 0);
constexpr COLORREF StatusBg = RGB(192, 192, 192);

// Reads at most MaxHelpBytes of a file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  while (out.size() < MaxHelpBytes) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    // The last chunk is trimmed so that out never grows past MaxHelpBytes; the cut may fall inside
    // a multi-byte character.
    out.append(buf, static_cast<size_t>(std::min<size_t>(n, MaxHelpBytes - out.size())));
  }
  close(fd);
  return ok;
}

void SplitLines(std::string_view text, std::vector<std::u32string>& lines) {
  std::u32string line;
  while (!text.empty()) {
    char32_t cp = 0;
    int len = DecodeUtf8(text, cp);
    // A byte that does not decode is consumed alone, so the loop always advances and decoding
    // resumes at the next byte.
    if (len <= 0) {
      cp = 0xFFFD;
      len = 1;
    }
    text.remove_prefix(static_cast<size_t>(len));
    if (cp == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (cp == '\t') {
      // At least one space is added before the test: a tab at column 3 fills to 8, one at column 8
      // goes on to 16.
      do line += U' ';
      while (line.size() % 8 != 0);
    } else if (cp >= 0x20 && cp != 0x7F && (cp < 0x80 || cp >= 0xA0)) {
      line += cp;
    }
    // CR and the other control characters take no cell.
  }
  // Only an unfinished last line is added here, so a file ending in a newline gets no extra blank
  // line.
  if (!line.empty()) lines.push_back(line);
}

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

}  // namespace

void HelpPager::Load(const std::string& hostPath) {
  lines_.clear();
  std::string text;
  loaded_ = ReadFile(hostPath, text);
  if (loaded_) {
    SplitLines(text, lines_);
  } else {
    // The note takes the same path as file text, so it wraps too; anything read before a failure
    // is dropped.
    std::string note = "The help file " + hostPath + " cannot be read.";
    SplitLines(note, lines_);
  }
  top_ = 0;
  Layout(width_, height_);
}

void HelpPager::Layout(int cols, int rows) {
  // Keep the first line shown in view across a change of width.
  int firstLine = top_ < static_cast<int>(rows_.size()) ? rows_[top_].line : 0;
  width_ = std::max(0, cols);
  height_ = std::max(0, rows);
  rows_.clear();
  if (width_ > 0) {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
      int size = static_cast<int>(lines_[i].size());
      int start = 0;
      // The body runs once even for an empty line, which keeps blank lines visible. At width 80, a
      // line of 200 characters gives rows starting at 0, 80 and 160.
      do {
        rows_.push_back(Row{i, start});
        start += width_;
      } while (start < size);
    }
  }
  top_ = 0;
  // The view returns to the first row of the remembered line, even if it stood on a later row of
  // it.
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    if (rows_[r].line == firstLine) {
      top_ = r;
      break;
    }
  }
  ScrollTo(top_);
}

int HelpPager::MaxTop() const {
  // With 100 rows and 23 text rows the last top is 77; text that fits on the screen gives 0.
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
      // Layout keeps start at 0 or below the line's length, so substr cannot throw.
      text = std::u32string_view(line).substr(static_cast<size_t>(rows_[r].start));
      text = text.substr(0, static_cast<size_t>(width_));
    }
    PutText(cells, width_, y, text, TextFg, TextBg);
  }
  int last = std::min(WrappedRows(), top_ + TextRows());
  std::string status = " Help  " + std::to_string(WrappedRows() == 0 ? 0 : top_ + 1) + "-" +
                       std::to_string(last) + " of " + std::to_string(WrappedRows()) +
                       "   Up Down PgUp PgDn Home End: move   Esc q: leave";
  PutText(cells, width_, height_ - 1, Widen(status), StatusFg, StatusBg);
}

bool HelpPager::Handle(const InputEvent& event) {
  // On a height of 24 there are 23 text rows and a page moves 22; the minimum of 1 keeps paging
  // alive on tiny screens.
  int page = std::max(1, TextRows() - 1);  // a page keeps one row for context
  if (event.kind == InputEvent::Kind::Char) {
    switch (event.code) {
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
    if (event.button == 64) ScrollTo(top_ - 3);
    if (event.button == 65) ScrollTo(top_ + 3);
  }
  return true;
}

}  // namespace kova::host
