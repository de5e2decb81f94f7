// Terminal input decoding: the xterm, tmux and rxvt forms of the cursor and paging keys,
// SGR and X10 mouse reports, focus reports and bracketed pastes; UTF-8 text becomes cp1252
// (a character outside it is reported, so the back end can beep).
#include "window/terminal/input_decoder.h"

#include <algorithm>
#include <string_view>

#include "base/ascii.h"
#include "base/charset.h"
#include "window/terminal/paste_unwrapper.h"
#include "window/window_codes.h"

namespace kova::host {
namespace {

constexpr size_t LongestSequence = 64;  // longer escape sequences are garbage and dropped
constexpr size_t MostPasteBytes = size_t{4} << 20;  // the rest of a larger paste drops
constexpr std::string_view PasteEnd = "\x1b[201~";

InputEvent CharEvent(uint8_t ch) {
  InputEvent e;
  e.kind = InputEvent::Kind::Char;
  e.code = ch;
  return e;
}

InputEvent KeyEvent(uint8_t vk, bool ctrl, bool shift = false) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.code = vk;
  e.ctrl = ctrl;
  e.shift = shift;
  return e;
}

InputEvent SimpleEvent(InputEvent::Kind kind) {
  InputEvent e;
  e.kind = kind;
  return e;
}

// The virtual key of a cursor-key final byte (A B C D H F), 0 for others.
uint8_t CursorKey(char final) {
  switch (final) {
    case 'A':
      return VK_UP;
    case 'B':
      return VK_DOWN;
    case 'C':
      return VK_RIGHT;
    case 'D':
      return VK_LEFT;
    case 'H':
      return VK_HOME;
    case 'F':
      return VK_END;
    default:
      return 0;
  }
}

// The virtual key of a "CSI n ~" key number, 0 for keys the shell has no use for.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return VK_HOME;
    case 4:
    case 8:
      return VK_END;
    case 5:
      return VK_PRIOR;
    case 6:
      return VK_NEXT;
    // Only the line editor of the extensions uses these; the shell ignores them otherwise.
    case 2:
      return VK_INSERT;
    case 3:
      return VK_DELETE;
    case 13:
      return VK_F3;
    case 18:
      return VK_F7;
    case 19:
      return VK_F8;
    default:
      return 0;
  }
}

// xterm modifier parameters are 1 + a bit set in which 4 is Ctrl.
bool ModifierHasCtrl(int mod) {
  return mod >= 1 && ((mod - 1) & 4) != 0;
}
bool ModifierHasShift(int mod) {
  return mod >= 1 && ((mod - 1) & 1) != 0;
}

}  // namespace

void InputDecoder::Feed(const char* data, size_t size, std::vector<InputEvent>& out) {
  held_.append(data, size);
  Decode(false, out);
}

void InputDecoder::FeedRead(const char* data, size_t size, bool bufferFilled,
                            std::vector<InputEvent>& out) {
  Feed(data, size, out);
  if (!bufferFilled && !inPaste_ && held_ == "\x1b") Flush(out);
}

void InputDecoder::Flush(std::vector<InputEvent>& out) {
  Decode(true, out);
}

void InputDecoder::Decode(bool final, std::vector<InputEvent>& out) {
  size_t pos = 0;
  while (pos < held_.size()) {
    size_t used = DecodeOne(pos, final, out);
    if (used == 0) break;
    pos += used;
  }
  held_.erase(0, pos);
}

size_t InputDecoder::DecodeOne(size_t pos, bool final, std::vector<InputEvent>& out) {
  if (inPaste_) return DecodePaste(pos, final, out);
  auto b = static_cast<unsigned char>(held_[pos]);
  if (b == 0x1B) return DecodeEscape(pos, final, out);
  if (b == 127 || b == 8) {
    out.push_back(CharEvent(8));
  } else if (b == 0x1C) {
    out.push_back(KeyEvent(VK_CANCEL, true));  // Ctrl+\ stands for Ctrl+Break
  } else if (b >= 1 && b <= 26) {
    out.push_back(CharEvent(b));  // Enter, Tab and the Ctrl+letters
  } else if (b >= 0x20 && b < 0x7F) {
    out.push_back(CharEvent(b));
  } else if (b >= 0x80) {
    char32_t cp = 0;
    int len = DecodeUtf8(std::string_view(held_).substr(pos), cp);
    if (len == 0) return final ? 1 : 0;  // the rest of the character has not come yet
    if (len < 0) return 1;               // not UTF-8: drop the byte
    auto ch = UnicodeToCp1252(cp);
    if (ch && *ch >= 0x20 && *ch != 0x7F) {
      out.push_back(CharEvent(*ch));
    } else if (!ch && cp >= 0xA0) {
      out.push_back(SimpleEvent(InputEvent::Kind::Unmapped));  // C1 controls drop quietly
    }
    return static_cast<size_t>(len);
  }
  // NUL and Ctrl+] ^ _ mean nothing to the shell.
  return 1;
}

size_t InputDecoder::DecodeEscape(size_t pos, bool final, std::vector<InputEvent>& out) {
  if (pos + 1 >= held_.size()) {
    if (!final) return 0;
    out.push_back(CharEvent(27));
    return 1;
  }
  char next = held_[pos + 1];
  if (next == '[') {
    size_t used = DecodeCsi(pos, out);
    if (used != 0 || !final) return used;
    out.push_back(CharEvent(27));  // Esc typed before a '[': the rest decodes as text
    return 1;
  }
  if (next == 'O') {
    if (pos + 2 >= held_.size()) {
      if (!final) return 0;
      out.push_back(CharEvent(27));
      return 1;
    }
    char f = held_[pos + 2];
    if (uint8_t vk = CursorKey(f)) {
      out.push_back(KeyEvent(vk, false));
    } else if (f >= 'a' && f <= 'd') {
      // rxvt's Ctrl+cursor keys: a b c d are Up Down Right Left.
      out.push_back(KeyEvent(CursorKey(UpperAscii(f)), true));
    } else if (f == 'M') {
      out.push_back(CharEvent(13));  // keypad Enter
    } else if (f == 'R') {
      out.push_back(KeyEvent(VK_F3, false));
    }
    return 3;
  }
  if (next == ' ') {
    out.push_back(SimpleEvent(InputEvent::Kind::SystemMenu));
    return 2;
  }
  auto n = static_cast<unsigned char>(next);
  if (n > 0x20 && n < 0x7F) {
    // Alt with a printable key: the key alone (Alt means nothing to the shell).
    out.push_back(CharEvent(n));
    return 2;
  }
  if (n == 0x7F || n == 0x08 || n == '\r') {
    // So too Alt+Backspace and Alt+Enter, which an Esc first would turn into wiping the line.
    out.push_back(CharEvent(n == '\r' ? 13 : 8));
    return 2;
  }
  if (n >= 0x80) {
    // So too past ASCII: the ESC goes and the character decodes on its own.
    char32_t cp = 0;
    int len = DecodeUtf8(std::string_view(held_).substr(pos + 1), cp);
    if (len == 0 && !final) return 0;  // the rest of the character has not come yet
    if (len > 0 && cp >= 0xA0) return 1;
  }
  out.push_back(CharEvent(27));
  return 1;
}

size_t InputDecoder::DecodeCsi(size_t pos, std::vector<InputEvent>& out) {
  size_t i = pos + 2;
  char prefix = 0;
  int params[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int count = 0;
  bool inSub = false;  // inside a ':' sub-parameter, which is skipped
  for (;; ++i) {
    if (i >= held_.size()) return 0;
    if (i - pos > LongestSequence) return i - pos;  // drop it
    auto c = static_cast<unsigned char>(held_[i]);
    if (c >= '0' && c <= '9') {
      if (!inSub && count < 8) {
        int& p = params[count];
        if (p < 100000) p = p * 10 + (c - '0');
      }
    } else if (c == ';') {
      if (count < 8) ++count;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= 0x3C && c <= 0x3F) {
      if (i == pos + 2) prefix = static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x2F) {
      // intermediate bytes: none of the sequences used here has one; skip them
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    } else {
      return i - pos;  // a control byte inside the sequence: drop what came so far
    }
  }
  int given = count + 1;  // number of parameter slots seen
  char f = held_[i];
  size_t used = i + 1 - pos;

  if (prefix == '<') {
    if ((f == 'M' || f == 'm') && given >= 3) {
      int b = params[0];
      if (b & 128) return used;  // extra buttons
      InputEvent e;
      e.kind = InputEvent::Kind::Mouse;
      e.button = (b & 64) ? 64 + (b & 3) : (b & 3);
      e.motion = (b & 32) != 0;
      e.release = f == 'm';
      e.ctrl = (b & 16) != 0;
      e.x = params[1] - 1;
      e.y = params[2] - 1;
      out.push_back(e);
    }
    return used;
  }
  if (prefix != 0) return used;

  if (f == 'M' && used == 3) {
    // The X10 mouse form: three bytes follow, each the value plus 32.
    if (held_.size() < pos + used + 3) return 0;
    int b = static_cast<unsigned char>(held_[pos + 3]) - 32;
    InputEvent e;
    e.kind = InputEvent::Kind::Mouse;
    e.x = static_cast<unsigned char>(held_[pos + 4]) - 33;
    e.y = static_cast<unsigned char>(held_[pos + 5]) - 33;
    if (b >= 0 && !(b & 128) && e.x >= 0 && e.y >= 0) {
      e.motion = (b & 32) != 0;
      e.ctrl = (b & 16) != 0;
      if (b & 64) {
        e.button = 64 + (b & 3);
      } else if ((b & 3) == 3) {
        e.release = true;  // the form does not tell which button was let go
      } else {
        e.button = b & 3;
      }
      out.push_back(e);
    }
    return used + 3;
  }
  if (f == '[' && used == 3) {
    // The Linux console's F1 to F5: CSI [ and a letter from A to E.
    if (held_.size() < pos + used + 1) return 0;
    if (held_[pos + 3] == 'C') out.push_back(KeyEvent(VK_F3, false));
    return used + 1;
  }
  if (f == '~' && given == 1 && params[0] == 200) {
    inPaste_ = true;
    paste_.clear();
    pasteDropped_ = 0;
    return used;
  }

  if (uint8_t vk = CursorKey(f)) {
    out.push_back(KeyEvent(vk, given >= 2 && ModifierHasCtrl(params[1]),
                           given >= 2 && ModifierHasShift(params[1])));
  } else if (f == '~' || f == '^' || f == '$' || f == '@') {
    if (f == '~' && params[0] == 27 && given >= 3) {
      // xterm's modifyOtherKeys form: 27;modifier;character
      int ch = params[2];
      if (ModifierHasCtrl(params[1]) && ch >= 0 && ch < 0x80 &&
          IsAsciiLetter(static_cast<char>(ch))) {
        out.push_back(CharEvent(static_cast<uint8_t>(ch & 0x1F)));
      } else if (ch == 127 || ch == 8) {
        out.push_back(CharEvent(8));
      } else if (ch == '\\' && ModifierHasCtrl(params[1])) {
        out.push_back(KeyEvent(VK_CANCEL, true));
      } else if (ch >= 0x20 || ch == 9 || ch == 13 || ch == 27) {
        auto c = UnicodeToCp1252(static_cast<char32_t>(ch));
        if (c && *c != 0x7F) {
          out.push_back(CharEvent(*c));
        } else if (!c && ch >= 0xA0) {
          out.push_back(SimpleEvent(InputEvent::Kind::Unmapped));
        }
      }
    } else if (uint8_t vk = TildeKey(params[0])) {
      // rxvt marks Ctrl with '^' in place of '~'.
      bool ctrl = f == '^' || f == '@' || (given >= 2 && ModifierHasCtrl(params[1]));
      bool shift = f == '@' || (given >= 2 && ModifierHasShift(params[1]));
      out.push_back(KeyEvent(vk, ctrl, shift));
    }
  } else if (f == 'I' && given == 1 && params[0] == 0) {
    out.push_back(SimpleEvent(InputEvent::Kind::FocusIn));
  } else if (f == 'O' && given == 1 && params[0] == 0) {
    out.push_back(SimpleEvent(InputEvent::Kind::FocusOut));
  }
  return used;
}

size_t InputDecoder::DecodePaste(size_t pos, bool, std::vector<InputEvent>& out) {
  std::string_view rest = std::string_view(held_).substr(pos);
  size_t end = rest.find(PasteEnd);
  size_t take = end;
  if (end == std::string_view::npos) {
    // Hold back what may be the start of the end marker; the rest is paste text.
    take = rest.size() - MarkerStartAtEnd(rest, PasteEnd);
  }
  size_t room = MostPasteBytes - std::min(MostPasteBytes, paste_.size());
  paste_.append(rest.substr(0, std::min(take, room)));
  if (take > room) pasteDropped_ += take - room;
  if (end == std::string_view::npos) return take;
  inPaste_ = false;
  if (!paste_.empty()) {
    InputEvent e;
    e.kind = InputEvent::Kind::Paste;
    e.text = std::move(paste_);
    out.push_back(std::move(e));
  }
  paste_.clear();
  if (pasteDropped_ > 0) out.push_back(SimpleEvent(InputEvent::Kind::Unmapped));
  return end + PasteEnd.size();
}

}  // namespace kova::host
