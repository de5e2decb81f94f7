// Key encoding for started programs. libvterm sends the cursor, editing, function and
// keypad keys by the program's modes; where it would send a CSI u form that xterm sends
// only when a program asks for it (Ctrl with Enter, Tab, Esc, Backspace or a character),
// the key is given what xterm sends by default instead, since programs read those. A
// paste is bracketed by libvterm too, when the program asked for that.
#include "programs/key_encoder.h"

#include <vterm.h>

namespace kova::host {
namespace {

struct NamedKey {
  std::string_view name;
  ProgramKeyName key;
};
const NamedKey KeyNames[] = {
    {"ENTER", ProgramKeyName::Enter},
    {"TAB", ProgramKeyName::Tab},
    {"BACKSPACE", ProgramKeyName::Backspace},
    {"ESCAPE", ProgramKeyName::Escape},
    {"UP", ProgramKeyName::Up},
    {"DOWN", ProgramKeyName::Down},
    {"LEFT", ProgramKeyName::Left},
    {"RIGHT", ProgramKeyName::Right},
    {"INSERT", ProgramKeyName::Insert},
    {"DELETE", ProgramKeyName::Delete},
    {"HOME", ProgramKeyName::Home},
    {"END", ProgramKeyName::End},
    {"PRIOR", ProgramKeyName::PageUp},
    {"PGUP", ProgramKeyName::PageUp},
    {"NEXT", ProgramKeyName::PageDown},
    {"PGDN", ProgramKeyName::PageDown},
    {"F1", ProgramKeyName::F1},
    {"F2", ProgramKeyName::F2},
    {"F3", ProgramKeyName::F3},
    {"F4", ProgramKeyName::F4},
    {"F5", ProgramKeyName::F5},
    {"F6", ProgramKeyName::F6},
    {"F7", ProgramKeyName::F7},
    {"F8", ProgramKeyName::F8},
    {"F9", ProgramKeyName::F9},
    {"F10", ProgramKeyName::F10},
    {"F11", ProgramKeyName::F11},
    {"F12", ProgramKeyName::F12},
    {"KP_0", ProgramKeyName::Kp0},
    {"KP_1", ProgramKeyName::Kp1},
    {"KP_2", ProgramKeyName::Kp2},
    {"KP_3", ProgramKeyName::Kp3},
    {"KP_4", ProgramKeyName::Kp4},
    {"KP_5", ProgramKeyName::Kp5},
    {"KP_6", ProgramKeyName::Kp6},
    {"KP_7", ProgramKeyName::Kp7},
    {"KP_8", ProgramKeyName::Kp8},
    {"KP_9", ProgramKeyName::Kp9},
    {"KP_MULTIPLY", ProgramKeyName::KpMultiply},
    {"KP_ADD", ProgramKeyName::KpPlus},
    {"KP_SEPARATOR", ProgramKeyName::KpComma},
    {"KP_SUBTRACT", ProgramKeyName::KpMinus},
    {"KP_DECIMAL", ProgramKeyName::KpPeriod},
    {"KP_DIVIDE", ProgramKeyName::KpDivide},
    {"KP_ENTER", ProgramKeyName::KpEnter},
    {"KP_EQUAL", ProgramKeyName::KpEqual},
};

VTermKey VtermKeyOf(ProgramKeyName name) {
  using K = ProgramKeyName;
  switch (name) {
    case K::Character:
      return VTERM_KEY_NONE;
    case K::Enter:
      return VTERM_KEY_ENTER;
    case K::Tab:
      return VTERM_KEY_TAB;
    case K::Backspace:
      return VTERM_KEY_BACKSPACE;
    case K::Escape:
      return VTERM_KEY_ESCAPE;
    case K::Up:
      return VTERM_KEY_UP;
    case K::Down:
      return VTERM_KEY_DOWN;
    case K::Left:
      return VTERM_KEY_LEFT;
    case K::Right:
      return VTERM_KEY_RIGHT;
    case K::Insert:
      return VTERM_KEY_INS;
    case K::Delete:
      return VTERM_KEY_DEL;
    case K::Home:
      return VTERM_KEY_HOME;
    case K::End:
      return VTERM_KEY_END;
    case K::PageUp:
      return VTERM_KEY_PAGEUP;
    case K::PageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      break;
  }
  if (name >= K::F1 && name <= K::F12) {
    return static_cast<VTermKey>(
        VTERM_KEY_FUNCTION(static_cast<int>(name) - static_cast<int>(K::F1) + 1));
  }
  // The keypad's keys are in libvterm's order.
  return static_cast<VTermKey>(VTERM_KEY_KP_0 +
                               (static_cast<int>(name) - static_cast<int>(K::Kp0)));
}

// The control code xterm sends for Ctrl with c (the VT220's layout, digits included), or
// c itself where there is none, as xterm sends it unless a program asks for more.
char32_t ControlOf(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return c & 0x1F;
  switch (c) {
    case '@':
    case ' ':
    case '2':
      return 0;
    case '[':
    case '3':
      return 0x1B;
    case '\\':
    case '4':
      return 0x1C;
    case ']':
    case '5':
      return 0x1D;
    case '^':
    case '~':
    case '6':
      return 0x1E;
    case '_':
    case '/':
    case '7':
      return 0x1F;
    case '?':
    case '8':
      return 0x7F;
    default:
      return c;
  }
}

std::string ReadOutput(VTerm* vt) {
  std::string bytes;
  char buffer[64];
  while (size_t n = vterm_output_read(vt, buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

std::string EncodeCharacter(VTerm* vt, char32_t ch, uint8_t mods) {
  std::string bytes = (mods & KeyAlt) ? "\x1b" : "";
  if (mods & KeyCtrl) ch = ControlOf(ch);
  if (ch < 0x20 || ch == 0x7F) return bytes + static_cast<char>(ch);
  // Shift is in the character already; Alt is the Esc before.
  vterm_keyboard_unichar(vt, static_cast<uint32_t>(ch), VTERM_MOD_NONE);
  return bytes + ReadOutput(vt);
}

}  // namespace

std::string EncodeProgramKey(VTerm* vt, const ProgramKey& key) {
  using K = ProgramKeyName;
  ReadOutput(vt);  // nothing left over from before belongs to this key
  if (key.name == K::Character) return key.ch != 0 ? EncodeCharacter(vt, key.ch, key.mods) : "";
  uint8_t mods = key.mods;
  bool keypad = key.name >= K::Kp0;
  // xterm sends these with Shift or Ctrl as without (Shift+Tab and Ctrl+Backspace have
  // codes of their own); libvterm would send CSI u forms few programs read.
  if (key.name == K::Enter || key.name == K::Escape || keypad) {
    mods &= ~(KeyShift | KeyCtrl);
  } else if (key.name == K::Tab) {
    mods &= ~KeyCtrl;
  } else if (key.name == K::Backspace) {
    if (mods & KeyCtrl) return EncodeCharacter(vt, 0x08, mods & KeyAlt);
    mods &= ~KeyShift;
  }
  vterm_keyboard_key(vt, VtermKeyOf(key.name), static_cast<VTermModifier>(mods));
  std::string bytes = ReadOutput(vt);
  // libvterm's keypad Enter outside keypad mode is a line feed; a terminal's is Enter.
  if (key.name == K::KpEnter && bytes.size() <= 2 && !bytes.empty() && bytes.back() == '\n') {
    vterm_keyboard_key(vt, VTERM_KEY_ENTER, static_cast<VTermModifier>(mods));
    bytes = ReadOutput(vt);
  }
  return bytes;
}

std::string EncodeProgramPaste(VTerm* vt, std::string_view text) {
  static constexpr std::string_view EndMarker = "\x1b[201~";
  ReadOutput(vt);
  vterm_keyboard_start_paste(vt);
  std::string bytes = ReadOutput(vt);
  bytes.reserve(bytes.size() + text.size() + EndMarker.size());
  size_t start = bytes.size();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      if (i > 0 && text[i - 1] == '\r') continue;  // CR LF is one break, sent already
      c = '\r';
    }
    bytes += c;
    // Checked as each byte lands, so a marker that only forms once an inner one is gone
    // ("\x1b[20" "\x1b[201~" "1~") goes too.
    if (bytes.size() - start >= EndMarker.size() && bytes.ends_with(EndMarker)) {
      bytes.resize(bytes.size() - EndMarker.size());
    }
  }
  vterm_keyboard_end_paste(vt);
  return bytes + ReadOutput(vt);
}

ProgramKeyName ProgramKeyByName(std::string_view name) {
  for (const NamedKey& k : KeyNames) {
    if (k.name == name) return k.key;
  }
  return ProgramKeyName::Character;
}

}  // namespace kova::host
