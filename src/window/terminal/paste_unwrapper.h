// A started program's keys from the terminal, with the terminal's bracketed pastes taken
// out of them whole, so each paste can be sent on as the program's own modes say (the
// terminal may have bracketed it for KOVA's editor, not for the program).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kova::host {

// Of text in which no whole marker is left, how long a tail of it may be the start of one
// cut between reads: what is held back for the next read.
size_t MarkerStartAtEnd(std::string_view text, std::string_view marker);

class PasteUnwrapper {
 public:
  // The rest of a larger paste drops.
  static constexpr size_t MostPasteBytes = size_t{4} << 20;

  using Sink = std::function<void(std::string_view)>;
  // Bytes as read from the terminal: those outside a paste go to keys as they came, each
  // paste's text (without its markers) to paste once its end marker has come. A start
  // marker is recognised whole within one read (the terminal writes it with the text);
  // an end marker also when cut between reads.
  void Feed(const char* bytes, size_t size, const Sink& keys, const Sink& paste);
  bool InPaste() const { return inPaste_; }

 private:
  bool inPaste_ = false;
  std::string text_;  // the paste so far
  std::string held_;  // what may be the start of the end marker
};

}  // namespace kova::host
