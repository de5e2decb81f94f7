// The bytes a started program reads for a key, as xterm sends them: by the modes the
// program switched on in its own output (application cursor keys, the keypad's
// application mode, newline mode), with every modifier.
#include "programs/key_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "programs/program_screen.h"

namespace kova::host {
namespace {

using K = ProgramKeyName;

constexpr const char* Normal = "";
constexpr const char* CursorKeys = "\x1b[?1h";  // DECCKM, as smkx switches it on
constexpr const char* CursorKeysOff = "\x1b[?1h\x1b[?1l";
constexpr const char* Keypad = "\x1b=";      // DECKPAM
constexpr const char* NewLine = "\x1b[20h";  // LNM

struct Case {
  const char* mode;  // what the program wrote before the key
  ProgramKey key;
  std::string bytes;
};

std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "ESC";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "<" + std::to_string(c) + ">";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(KeyEncoder, ModeKeyAndModifiersGiveWhatXtermSends) {
  const Case cases[] = {
      // Cursor keys, in both cursor-key modes, with each modifier.
      {Normal, {K::Up, 0, 0}, "\x1b[A"},
      {CursorKeys, {K::Up, 0, 0}, "\x1bOA"},
      {CursorKeysOff, {K::Up, 0, 0}, "\x1b[A"},
      {CursorKeys, {K::Down, 0, 0}, "\x1bOB"},
      {CursorKeys, {K::Right, 0, 0}, "\x1bOC"},
      {CursorKeys, {K::Left, 0, 0}, "\x1bOD"},
      {Normal, {K::Left, 0, KeyShift}, "\x1b[1;2D"},
      {Normal, {K::Right, 0, KeyAlt}, "\x1b[1;3C"},
      {Normal, {K::Up, 0, KeyCtrl}, "\x1b[1;5A"},
      {CursorKeys, {K::Up, 0, KeyCtrl}, "\x1b[1;5A"},  // a modifier always takes CSI
      {Normal, {K::Down, 0, KeyCtrl | KeyShift}, "\x1b[1;6B"},
      {Normal, {K::Home, 0, 0}, "\x1b[H"},
      {CursorKeys, {K::Home, 0, 0}, "\x1bOH"},
      {CursorKeys, {K::End, 0, 0}, "\x1bOF"},
      {Normal, {K::End, 0, KeyCtrl}, "\x1b[1;5F"},
      {Keypad, {K::Up, 0, 0}, "\x1b[A"},  // the keypad's mode leaves the cursor keys alone
      // Editing keys.
      {Normal, {K::Insert, 0, 0}, "\x1b[2~"},
      {Normal, {K::Delete, 0, 0}, "\x1b[3~"},
      {Normal, {K::Delete, 0, KeyShift}, "\x1b[3;2~"},
      {Normal, {K::PageUp, 0, 0}, "\x1b[5~"},
      {CursorKeys, {K::PageDown, 0, 0}, "\x1b[6~"},
      {Normal, {K::PageDown, 0, KeyCtrl}, "\x1b[6;5~"},
      // Function keys.
      {Normal, {K::F1, 0, 0}, "\x1bOP"},
      {Normal, {K::F4, 0, 0}, "\x1bOS"},
      {Normal, {K::F1, 0, KeyShift}, "\x1b[1;2P"},
      {Normal, {K::F5, 0, 0}, "\x1b[15~"},
      {Normal, {K::F6, 0, 0}, "\x1b[17~"},
      {Normal, {K::F10, 0, 0}, "\x1b[21~"},
      {Normal, {K::F11, 0, 0}, "\x1b[23~"},
      {Normal, {K::F12, 0, 0}, "\x1b[24~"},
      {Normal, {K::F5, 0, KeyCtrl}, "\x1b[15;5~"},
      {CursorKeys, {K::F2, 0, 0}, "\x1bOQ"},
      // Enter, Tab, Backspace, Esc.
      {Normal, {K::Enter, 0, 0}, "\r"},
      {Normal, {K::Enter, 0, KeyShift}, "\r"},
      {Normal, {K::Enter, 0, KeyCtrl}, "\r"},
      {Normal, {K::Enter, 0, KeyAlt}, "\x1b\r"},
      {NewLine, {K::Enter, 0, 0}, "\r\n"},
      {Normal, {K::Tab, 0, 0}, "\t"},
      {Normal, {K::Tab, 0, KeyShift}, "\x1b[Z"},
      {Normal, {K::Tab, 0, KeyCtrl}, "\t"},
      {Normal, {K::Backspace, 0, 0}, "\x7f"},
      {Normal, {K::Backspace, 0, KeyShift}, "\x7f"},
      {Normal, {K::Backspace, 0, KeyCtrl}, "\x08"},
      {Normal, {K::Backspace, 0, KeyAlt}, "\x1b\x7f"},
      {Normal, {K::Escape, 0, 0}, "\x1b"},
      {Normal, {K::Escape, 0, KeyCtrl}, "\x1b"},
      // The keypad, in both of its modes.
      {Normal, {K::Kp5, 0, 0}, "5"},
      {Normal, {K::KpPlus, 0, 0}, "+"},
      {Normal, {K::KpEnter, 0, 0}, "\r"},
      {Keypad, {K::Kp0, 0, 0}, "\x1bOp"},
      {Keypad, {K::Kp5, 0, 0}, "\x1bOu"},
      {Keypad, {K::KpPlus, 0, 0}, "\x1bOk"},
      {Keypad, {K::KpEnter, 0, 0}, "\x1bOM"},
      {CursorKeys, {K::Kp5, 0, 0}, "5"},
      // Characters: Ctrl gives the control code, Alt an Esc before.
      {Normal, {K::Character, U'a', 0}, "a"},
      {Normal, {K::Character, U'A', KeyShift}, "A"},
      {Normal, {K::Character, U'c', KeyCtrl}, "\x03"},
      {Normal, {K::Character, U'A', KeyCtrl | KeyShift}, "\x01"},
      {Normal, {K::Character, U'i', KeyCtrl}, "\t"},
      {Normal, {K::Character, U'm', KeyCtrl}, "\r"},
      {Normal, {K::Character, U'[', KeyCtrl}, "\x1b"},
      {Normal, {K::Character, U'\\', KeyCtrl}, "\x1c"},
      {Normal, {K::Character, U' ', KeyCtrl}, std::string(1, '\0')},
      {Normal, {K::Character, U'@', KeyCtrl}, std::string(1, '\0')},
      {Normal, {K::Character, U'?', KeyCtrl}, "\x7f"},
      {Normal, {K::Character, U'1', KeyCtrl}, "1"},
      {Normal, {K::Character, U' ', KeyShift}, " "},
      {Normal, {K::Character, U'x', KeyAlt}, "\x1bx"},
      {Normal, {K::Character, U'a', KeyAlt | KeyCtrl}, "\x1b\x01"},
      {Normal, {K::Character, U'\u00e9', 0}, "\xc3\xa9"},
      {Normal, {K::Character, U'\u00e9', KeyAlt}, "\x1b\xc3\xa9"},
      {Normal, {K::Character, U'\u65e5', 0}, "\xe6\x97\xa5"},
      {CursorKeys, {K::Character, U'k', 0}, "k"},
  };
  for (const Case& c : cases) {
    ProgramScreen screen(80, 24, 0);
    std::string mode = c.mode;
    screen.Feed(mode.data(), mode.size());
    std::string bytes;
    screen.UseKeyboard([&](VTerm* vt) { bytes = EncodeProgramKey(vt, c.key); });
    EXPECT_EQ(Visible(bytes), Visible(c.bytes))
        << "mode " << Visible(mode) << ", key " << static_cast<int>(c.key.name) << " char "
        << static_cast<uint32_t>(c.key.ch) << " mods " << int{c.key.mods};
  }
}

// Answers to the program's questions still reach it after a key was encoded, and a key
// never carries an answer with it.
TEST(KeyEncoder, AnswersAndKeysKeepApart) {
  ProgramScreen screen(80, 24, 0);
  std::string answers;
  screen.SetAnswerSink([&](const char* b, size_t n) { answers.append(b, n); });
  std::string bytes;
  screen.UseKeyboard([&](VTerm* vt) { bytes = EncodeProgramKey(vt, {K::F5, 0, 0}); });
  EXPECT_EQ(Visible(bytes), Visible("\x1b[15~"));
  EXPECT_EQ(answers, "");
  screen.Feed("\x1b[6n", 4);  // where is the cursor?
  EXPECT_EQ(Visible(answers), Visible("\x1b[1;1R"));
}

// A paste as a terminal sends it: line ends as Enter's CR, bracketed only while the program
// has bracketed paste on, and no end marker inside the text however it is built, so the
// text cannot end the bracket and type the rest as keys.
TEST(KeyEncoder, PastesAreBracketedOnlyWhenAskedAndCannotEndTheBracket) {
  constexpr const char* Brackets = "\x1b[?2004h";
  constexpr const char* BracketsOff = "\x1b[?2004h\x1b[?2004l";
  struct PasteCase {
    const char* mode;
    std::string text, bytes;
  };
  const PasteCase cases[] = {
      {Normal, "ls\n", "ls\r"},
      {Normal, "a\r\nb\rc\n\nd", "a\rb\rc\r\rd"},
      {Brackets, "a\r\nb\n", "\x1b[200~a\rb\r\x1b[201~"},
      {BracketsOff, "x\ty", "x\ty"},
      {Brackets, "a\x1b[201~:!rm\n", "\x1b[200~a:!rm\r\x1b[201~"},
      {Brackets, "\x1b[20\x1b[201~1~q", "\x1b[200~q\x1b[201~"},
      {Normal, "a\x1b[201~b", "ab"},
      {Brackets, "\x1b[200~in\xc3\xa9", "\x1b[200~\x1b[200~in\xc3\xa9\x1b[201~"},
  };
  for (const PasteCase& c : cases) {
    ProgramScreen screen(80, 24, 0);
    std::string mode = c.mode;
    screen.Feed(mode.data(), mode.size());
    std::string bytes;
    screen.UseKeyboard([&](VTerm* vt) { bytes = EncodeProgramPaste(vt, c.text); });
    EXPECT_EQ(Visible(bytes), Visible(c.bytes))
        << "mode " << Visible(mode) << ", text " << Visible(c.text);
  }
}

TEST(KeyEncoder, NamesOfTheProtocol) {
  EXPECT_EQ(ProgramKeyByName("UP"), K::Up);
  EXPECT_EQ(ProgramKeyByName("PGDN"), K::PageDown);
  EXPECT_EQ(ProgramKeyByName("F12"), K::F12);
  EXPECT_EQ(ProgramKeyByName("KP_ENTER"), K::KpEnter);
  EXPECT_EQ(ProgramKeyByName("up"), K::Character);
  EXPECT_EQ(ProgramKeyByName("F13"), K::Character);
}

}  // namespace
}  // namespace kova::host
