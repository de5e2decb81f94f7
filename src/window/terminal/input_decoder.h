// Turns the bytes a terminal sends (UTF-8 text, control codes, escape sequences for keys,
// mouse and focus reports, bracketed pastes) into input events. Pure: no I/O and no clock;
// the caller decides when a lone ESC has waited long enough to be the Esc key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kova::host {

struct InputEvent {
  enum class Kind : uint8_t {
    Char,   // code: a cp1252 character (Enter 13, Backspace 8, Esc 27, Ctrl+letters...)
    Key,    // code: a virtual key; ctrl: the Ctrl state
    Mouse,  // button, x, y (0-based cells), press/release/motion
    FocusIn,
    FocusOut,
    SystemMenu,  // Alt+Space
    Paste,       // text: a bracketed paste, whole, as UTF-8
    Unmapped,    // a character the Windows character set lacks was typed
  };
  Kind kind = Kind::Char;
  uint8_t code = 0;
  bool ctrl = false;
  bool shift = false;  // Key only
  // Mouse reports: button 0 left, 1 middle, 2 right, 3 none (motion without a button),
  // 64 to 67 the wheel (up, down, left, right).
  int button = 0;
  int x = 0;
  int y = 0;
  bool release = false;
  bool motion = false;
  std::string text;  // Paste only
};

class InputDecoder {
 public:
  // Decodes what can be decoded; an incomplete sequence at the end is held for later.
  void Feed(const char* data, size_t size, std::vector<InputEvent>& out);
  // Feeds the bytes of one read from the terminal. A key's bytes come in one write, so an
  // ESC that ends a read that did not fill the buffer is the Esc key itself, never the
  // start of Alt+key with the next read.
  void FeedRead(const char* data, size_t size, bool bufferFilled, std::vector<InputEvent>& out);
  // True while bytes are held waiting for the rest of a sequence (a paste waits for its
  // end however long it takes, so it is not counted).
  bool Pending() const { return !inPaste_ && !held_.empty(); }
  bool InPaste() const { return inPaste_; }
  // Nothing more came: what is held counts as typed (a lone ESC is the Esc key).
  void Flush(std::vector<InputEvent>& out);

 private:
  // Decodes held_ from the front; with final set nothing stays held.
  void Decode(bool final, std::vector<InputEvent>& out);
  // Decodes one item at held_[pos]; gives the bytes it used, 0 when it needs more.
  size_t DecodeOne(size_t pos, bool final, std::vector<InputEvent>& out);
  size_t DecodeEscape(size_t pos, bool final, std::vector<InputEvent>& out);
  size_t DecodeCsi(size_t pos, std::vector<InputEvent>& out);
  // Takes paste text from held_[pos]; gives the bytes used (the end marker included).
  size_t DecodePaste(size_t pos, bool final, std::vector<InputEvent>& out);

  std::string held_;
  bool inPaste_ = false;     // between the paste start and end markers
  std::string paste_;        // the paste so far
  size_t pasteDropped_ = 0;  // bytes past the limit, dropped
};

}  // namespace kova::host
