// The bytes a key sends to a started program, as xterm sends them. libvterm encodes them,
// the instance that reads the program's output, so the modes the program set (cursor
// keys, keypad) decide; the front ends only say which key with which modifiers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;

namespace kova::host {

// The keys that are not characters.
enum class ProgramKeyName : uint8_t {
  Character,  // the key is the character `ch`
  Enter,
  Tab,
  Backspace,
  Escape,
  Up,
  Down,
  Left,
  Right,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Kp0,
  Kp1,
  Kp2,
  Kp3,
  Kp4,
  Kp5,
  Kp6,
  Kp7,
  Kp8,
  Kp9,
  KpMultiply,
  KpPlus,
  KpComma,
  KpMinus,
  KpPeriod,
  KpDivide,
  KpEnter,
  KpEqual,
};

// Modifier bits, libvterm's own values.
enum : uint8_t { KeyShift = 1, KeyAlt = 2, KeyCtrl = 4 };

struct ProgramKey {
  ProgramKeyName name = ProgramKeyName::Character;
  char32_t ch = 0;  // the character typed, when name is Character
  uint8_t mods = 0;
};

// The bytes for key, from vt's modes; vt must have no output callback (its output is read
// back). Nothing for a key no terminal sends anything for.
std::string EncodeProgramKey(VTerm* vt, const ProgramKey& key);

// The bytes a paste of text (UTF-8) sends, as a terminal sends it: each line break (CR LF,
// LF or CR) as Enter's CR, and between the bracketed-paste markers when the program asked
// for them (vt's mode 2004). The end marker never survives inside the text, so a paste
// cannot end the bracket early and type what follows as keys.
std::string EncodeProgramPaste(VTerm* vt, std::string_view text);

// A key by its protocol name ("UP", "F5", "PGDN", "KP_ENTER"); Character for a name it lacks.
ProgramKeyName ProgramKeyByName(std::string_view name);

}  // namespace kova::host
