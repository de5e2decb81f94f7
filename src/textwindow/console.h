// The console: the queue of typed keys, message handling while the shell writes or waits,
// reading keys and lines, the break keys, the two console streams, and the ways the
// program ends with its window (at once, or left open as an inactive window).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/shell_settings.h"
#include "textwindow/output_sink.h"
#include "textwindow/text_window.h"
#include "window/window_system.h"

namespace kova::textwindow {

class TextWindow;
class Console;

// The window as a sink: each piece is put on the screen, then the window handles its
// waiting messages, so a long listing keeps it painted and its keys read.
class WindowSink : public OutputSink {
 public:
  explicit WindowSink(Console& console) : console_(console) {}
  void Put(std::string_view piece) override;

 private:
  Console& console_;
};

// The output stream every command writes to. Each call hands what it wrote to its sink
// once (or per 128 characters); the window's sink then lets the window handle its
// waiting messages.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(OutputSink& sink) : sink_(&sink) {}
  ConsoleOutput& Write(std::string_view text);
  ConsoleOutput& Write(char c);
  ConsoleOutput& EndLine();  // CR and LF
  // A number right-aligned in a field of `field` characters (0: no padding).
  ConsoleOutput& Number(int64_t value, int field = 0);
  ConsoleOutput& Text(std::string_view text, int field);  // right-aligned in a field
  ConsoleOutput& TwoDigits(unsigned value);               // tens digit, then units
  ConsoleOutput& Bool(bool value);                        // TRUE or FALSE
  void Flush();

  OutputSink& Sink() { return *sink_; }
  // From now on the output goes to sink; what was written before has reached the old one.
  void SetSink(OutputSink& sink);
  // Bells written since the last reset: every failure line of the file commands rings one.
  unsigned BellsRung() const { return bells_; }
  void ResetBells() { bells_ = 0; }

 private:
  void Put(char c);
  void WriteOut();

  OutputSink* sink_;
  char buffer_[128];
  size_t used_ = 0;
  unsigned bells_ = 0;
};

// The input stream, read a line at a time (each line edited with InputLine).
class ConsoleInput {
 public:
  explicit ConsoleInput(Console& console) : console_(console) {}
  // The characters typed before Enter, at most `most` of them; moves past the line.
  std::string ReadLine(size_t most);

 private:
  Console& console_;
  char buffer_[128];
  size_t pos_ = 0;
  size_t end_ = 0;
};

class Console : public TextWindowEvents {
 public:
  static constexpr int KeyQueueSize = 64;

  Console(TextWindow& window, host::WindowSystem& windows, ShellSettings& settings);

  // Message handlers the window hands over.
  void OnChar(uint8_t ch, bool pasted = false) override;
  void OnFocus(bool gained) override;
  bool OnKeyDown(uint8_t vk) override;
  void OnCreate() override { CloseRule(); }
  bool CaretWanted() const override { return hasFocus_ && waitingForKey_; }
  void BreakTest(uint8_t vk);  // start of every key-down
  void CloseRule();            // end of creation: Close greyed while CheckBreak is off

  // Handles every waiting message; true when a typed key is queued. Never waits.
  bool KeyWaiting();
  // Waits for a key (showing the caret meanwhile) and takes the oldest one.
  uint8_t TakeKey();
  // An entry of the key queue is a character, or, while an editor asks for them, a key
  // without a character (a virtual key with the Ctrl and Shift states of its press).
  static constexpr uint16_t VirtualKey = 0x100;
  static constexpr uint16_t WithCtrl = 0x200;
  static constexpr uint16_t WithShift = 0x400;
  // A Tab that came in a paste, while an editor asks for keys: text, not a completion.
  static constexpr uint16_t PastedTab = 0x800 | 9;
  // Which key-downs an editor takes as input (the rest scroll as always).
  using EditKeyFilter = bool (*)(uint8_t vk, bool ctrl, bool shift);
  // While a filter is set, the keys it wants are queued as entries, and Ctrl+C and
  // Ctrl+Break are queued as the character 3 instead of stopping the program. Clearing it
  // drops the entries still queued, which no other reader could take.
  void SetEditKeys(EditKeyFilter filter);
  // TakeKey for such an editor: the whole entry.
  uint16_t TakeEditKey();

  // Reads one line edited with Backspace and ended by Enter into buffer, followed by CR
  // and LF; gives the number of bytes placed (at most capacity).
  uint16_t InputLine(char* buffer, uint16_t capacity);

  [[noreturn]] void StopProgram();  // exit code 255, through the inactive window
  [[noreturn]] void CloseAndEnd();  // window destroyed, exit code 0
  void RunInactive();

  TextWindow& Window() { return window_; }
  // The commands' stream, whichever sink it has now.
  ConsoleOutput& Out() { return out_; }
  // Always the window: what answers the user at the keyboard (the pause message), even
  // while the commands' output goes elsewhere.
  ConsoleOutput& WindowOut() { return windowOut_; }
  WindowSink& WindowSinkOf() { return windowSink_; }
  ConsoleInput& In() { return in_; }
  bool HasFocus() const { return hasFocus_; }
  bool WaitingForKey() const { return waitingForKey_; }
  int KeyQueueCount() const { return keyCount_; }
  uint8_t QueuedKey(int i) const {
    return static_cast<uint8_t>(keys_[(keyHead_ + i) % KeyQueueSize]);
  }

 private:
  TextWindow& window_;
  host::WindowSystem& windows_;
  ShellSettings& settings_;
  void Queue(uint16_t entry);
  uint16_t keys_[KeyQueueSize];
  int keyHead_ = 0;
  int keyCount_ = 0;
  bool hasFocus_ = false;
  bool waitingForKey_ = false;
  WindowSink windowSink_;
  EditKeyFilter editKeys_ = nullptr;
  ConsoleOutput out_;
  ConsoleOutput windowOut_;
  ConsoleInput in_;
};

}  // namespace kova::textwindow
