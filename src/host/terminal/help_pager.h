// The help viewer of the terminal front end: a plain-text (UTF-8) file paged full screen,
// long lines wrapped, a status row at the bottom. This is the model and its keys; the
// terminal back end runs the modal loop around it.
#pragma once

#include <string>
#include <vector>

#include "host/terminal/frame_writer.h"
#include "host/terminal/input_decoder.h"

namespace kova::host {

class HelpPager {
 public:
  // Reads the file; when it cannot be read the pager shows a one-line note instead.
  void Load(const std::string& hostPath);
  // Wraps the text for a terminal of this size (call again after a resize).
  void Layout(int cols, int rows);
  // Draws the visible rows and the status row into cells (cols * rows, row by row).
  void Render(std::vector<ScreenCell>& cells) const;
  // Handles a key or wheel event; false when the user leaves the pager.
  bool Handle(const InputEvent& event);

  int Top() const { return top_; }
  int WrappedRows() const { return static_cast<int>(rows_.size()); }
  bool Loaded() const { return loaded_; }

 private:
  struct Row {
    int line;   // index in lines_
    int start;  // first character of the line on this row
  };
  int TextRows() const { return height_ > 1 ? height_ - 1 : 0; }
  int MaxTop() const;
  void ScrollTo(int top);

  std::vector<std::u32string> lines_;
  std::vector<Row> rows_;
  bool loaded_ = false;
  int width_ = 0;
  int height_ = 0;
  int top_ = 0;
};

}  // namespace kova::host
