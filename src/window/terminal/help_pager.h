// The help viewer of the terminal front end: a plain-text (UTF-8) file paged full screen,
// long lines wrapped at word boundaries, a status row at the bottom, and a search with /
// and n as in less. This is the model and its keys; the terminal back end runs the modal
// loop around it.
#pragma once

#include <string>
#include <vector>

#include "window/terminal/frame_writer.h"
#include "window/terminal/input_decoder.h"

namespace kova::host {

// One row of a wrapped line: where it starts in the line and how many characters it shows.
struct WrapRow {
  int start;
  int length;
};
// Wraps a line to rows of at most width characters, breaking after a space where one
// is in reach (the space at a break takes no row), inside a word only when it is longer
// than a row. An empty line is one empty row.
std::vector<WrapRow> WrapLine(std::u32string_view line, int width);

class HelpPager {
 public:
  // Reads the file; when it cannot be read the pager shows a one-line note instead. With a
  // topic word, the pager opens at that topic (at the top when there is none).
  void Load(const std::string& hostPath, const std::string& topic = {});
  // Wraps the text for a terminal of this size (call again after a resize).
  void Layout(int cols, int rows);
  // Draws the visible rows and the status row into cells (cols * rows, row by row).
  void Render(std::vector<ScreenCell>& cells) const;
  // Handles a key or wheel event; false when the user leaves the pager.
  bool Handle(const InputEvent& event);

  int Top() const { return top_; }
  bool Searching() const { return typing_; }
  int WrappedRows() const { return static_cast<int>(rows_.size()); }
  bool Loaded() const { return loaded_; }

 private:
  struct Row {
    int line;    // index in lines_
    int start;   // first character of the line on this row
    int length;  // characters shown
  };
  int TextRows() const { return height_ > 1 ? height_ - 1 : 0; }
  int MaxTop() const;
  void ScrollTo(int top);
  // Handles a key while the search text is typed.
  void HandleSearchKey(const InputEvent& event);
  // Finds the search text from (line, offset) on and brings it to the top; false when
  // it is not there.
  bool FindFrom(int line, int offset);
  int RowOf(int line, int offset) const;

  std::vector<std::u32string> lines_;
  std::vector<Row> rows_;
  bool loaded_ = false;
  int width_ = 0;
  int height_ = 0;
  int top_ = 0;
  bool typing_ = false;     // the search text is being typed after "/"
  std::u32string typed_;    // what has been typed so far
  std::u32string pattern_;  // the last text searched for
  int matchLine_ = -1;      // where the last match was (-1: none yet)
  int matchOffset_ = 0;
  bool notFound_ = false;  // the last search found nothing: the status row says so
};

}  // namespace kova::host
