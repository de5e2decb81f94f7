// Keys in, text out. Window messages are handled only here: while a key is awaited,
// after every piece of output, and when a command asks whether a key is waiting.
#include "textwindow/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textwindow/text_window.h"

namespace kova::textwindow {

// ---- WindowSink ----

void WindowSink::Put(std::string_view piece) {
  console_.Window().PutChars(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  console_.KeyWaiting();
}

// ---- ConsoleOutput ----

void ConsoleOutput::Put(char c) {
  // The flush comes before the store, so a buffer that has just become full waits for the next
  // character or for WriteOut.
  if (used_ == sizeof buffer_) WriteOut();
  buffer_[used_++] = c;
}

void ConsoleOutput::WriteOut() {
  if (used_ == 0) return;
  size_t n = used_;
  used_ = 0;
  bells_ += static_cast<unsigned>(std::count(buffer_, buffer_ + n, '\a'));
  sink_->Put(std::string_view(buffer_, n));
}

void ConsoleOutput::SetSink(OutputSink& sink) {
  WriteOut();
  sink_->Flush();
  sink_ = &sink;
}

ConsoleOutput& ConsoleOutput::Write(std::string_view text) {
  // Copied a buffer's room at a time: the same pieces reach the window as byte by byte.
  while (!text.empty()) {
    if (used_ == sizeof buffer_) WriteOut();
    size_t n = std::min(text.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
  WriteOut();
  return *this;
}

ConsoleOutput& ConsoleOutput::Write(char c) {
  Put(c);
  WriteOut();
  return *this;
}

ConsoleOutput& ConsoleOutput::EndLine() {
  Put('\r');
  // CharScreen starts the new row on the CR alone and ignores the LF.
  Put('\n');
  WriteOut();
  return *this;
}

ConsoleOutput& ConsoleOutput::Number(int64_t value, int field) {
  char digits[32];
  int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  return Text(std::string_view(digits, n), field);
}

ConsoleOutput& ConsoleOutput::Text(std::string_view text, int field) {
  // Padding goes on the left and field is a least width: "42" in a field of 5 gets three spaces,
  // while a longer text is written whole.
  for (int i = static_cast<int>(text.size()); i < field; ++i) Put(' ');
  for (char c : text) Put(c);
  WriteOut();
  return *this;
}

ConsoleOutput& ConsoleOutput::TwoDigits(unsigned value) {
  // Only the last two digits show: 7 gives "07", 123 gives "23".
  Put(static_cast<char>('0' + (value / 10) % 10));
  Put(static_cast<char>('0' + value % 10));
  WriteOut();
  return *this;
}

ConsoleOutput& ConsoleOutput::Bool(bool value) {
  return Write(value ? "TRUE" : "FALSE");
}

// Also the sink's own flush: a question written before a wait reaches a file or pipe
// before the wait begins.
void ConsoleOutput::Flush() {
  WriteOut();
  sink_->Flush();
}

// ---- ConsoleInput ----

std::string ConsoleInput::ReadLine(size_t most) {
  // A new line is asked of the user only when the last one is used up.
  if (pos_ >= end_) {
    end_ = console_.InputLine(buffer_, sizeof buffer_);
    pos_ = 0;
  }
  std::string line;
  while (pos_ < end_ && buffer_[pos_] != '\r') {
    // Characters past most are still consumed, so they don't turn up in the next read.
    if (line.size() < most) line += buffer_[pos_];
    ++pos_;
  }
  // Past the CR and LF that end the line.
  if (pos_ < end_ && buffer_[pos_] == '\r') ++pos_;
  if (pos_ < end_ && buffer_[pos_] == '\n') ++pos_;
  return line;
}

// ---- Console ----

Console::Console(TextWindow& window, host::WindowSystem& windows, ShellSettings& settings)
    : window_(window),
      windows_(windows),
      settings_(settings),
      windowSink_(*this),
      out_(windowSink_),
      windowOut_(windowSink_),
      in_(*this) {}

void Console::Queue(uint16_t entry) {
  if (keyCount_ < KeyQueueSize) {
    keys_[(keyHead_ + keyCount_) % KeyQueueSize] = entry;
    ++keyCount_;
  }
}

void Console::OnChar(uint8_t ch, bool pasted) {
  if (settings_.CheckBreak && ch == 3 && editKeys_ == nullptr) StopProgram();
  Queue(pasted && ch == 9 && editKeys_ != nullptr ? PastedTab : ch);
}

bool Console::OnKeyDown(uint8_t vk) {
  if (editKeys_ == nullptr) {
    BreakTest(vk);
    return false;
  }
  // An editor at work: the break keys drop its line rather than end the shell.
  if (vk == host::VK_CANCEL) {
    Queue(3);
    return true;
  }
  bool ctrl = windows_.GetKeyState(host::VK_CONTROL) < 0;
  bool shift = windows_.GetKeyState(host::VK_SHIFT) < 0;
  if (!editKeys_(vk, ctrl, shift)) return false;
  Queue(static_cast<uint16_t>(VirtualKey | vk | (ctrl ? WithCtrl : 0) | (shift ? WithShift : 0)));
  return true;
}

void Console::SetEditKeys(EditKeyFilter filter) {
  editKeys_ = filter;
  if (filter != nullptr) return;
  int kept = 0;
  for (int i = 0; i < keyCount_; ++i) {
    uint16_t entry = keys_[(keyHead_ + i) % KeyQueueSize];
    if ((entry & VirtualKey) == 0) keys_[(keyHead_ + kept++) % KeyQueueSize] = entry;
  }
  keyCount_ = kept;
}

void Console::OnFocus(bool gained) {
  if (gained) {
    hasFocus_ = true;
    if (waitingForKey_) window_.PlaceCaret();
  } else {
    if (waitingForKey_) window_.RemoveCaret();
    hasFocus_ = false;
  }
}

void Console::BreakTest(uint8_t vk) {
  if (settings_.CheckBreak && vk == host::VK_CANCEL) StopProgram();
}

void Console::CloseRule() {
  if (!settings_.CheckBreak) windows_.EnableClose(false);
}

bool Console::KeyWaiting() {
  window_.OpenTextWindow();
  host::Message msg;
  // Keys arrive through DispatchMessage, which leads to OnChar, so the count is looked at only
  // after the queue is drained.
  while (windows_.PeekMessage(msg)) {
    if (msg.message == host::WM_QUIT) StopProgram();
    windows_.TranslateMessage(msg);
    windows_.DispatchMessage(msg);
  }
  return keyCount_ > 0;
}

uint8_t Console::TakeKey() {
  return static_cast<uint8_t>(TakeEditKey());
}

uint16_t Console::TakeEditKey() {
  window_.BringCursorIntoView();
  if (!KeyWaiting()) {
    waitingForKey_ = true;
    if (hasFocus_) window_.PlaceCaret();
    // Blocking on the message queue stands in for polling: every message is still
    // handled by KeyWaiting, and a queued key ends the wait.
    do {
      windows_.WaitMessage();
    } while (!KeyWaiting());
    if (hasFocus_) window_.RemoveCaret();
    waitingForKey_ = false;
  }
  uint16_t entry = keys_[keyHead_];
  keyHead_ = (keyHead_ + 1) % KeyQueueSize;
  --keyCount_;
  return entry;
}

uint16_t Console::InputLine(char* buffer, uint16_t capacity) {
  uint16_t count = 0;
  for (;;) {
    uint8_t ch = TakeKey();
    if (ch == 13) break;
    if (ch == 8) {
      if (count > 0) {
        --count;
        window_.PutChar(8);
      }
    } else if (ch >= 32) {
      // Two places stay free for CR and LF: a capacity of 10 takes 8 characters, and further ones
      // are neither stored nor echoed.
      if (count + 2 < capacity) {
        buffer[count++] = static_cast<char>(ch);
        window_.PutChar(ch);
      }
    }
  }
  // The result has no closing zero; the returned count includes CR and LF.
  if (capacity >= 2) {
    buffer[count++] = '\r';
    buffer[count++] = '\n';
  }
  window_.PutChar(13);
  window_.BringCursorIntoView();
  return count;
}

void Console::StopProgram() {
  if (hasFocus_ && waitingForKey_) window_.RemoveCaret();
  waitingForKey_ = false;
  editKeys_ = nullptr;  // an inactive window scrolls with every scroll key
  RunInactive();
  std::exit(255);
}

void Console::CloseAndEnd() {
  if (window_.WindowExists()) windows_.DestroyWindow();
  std::exit(0);
}

void Console::RunInactive() {
  if (!window_.WindowExists()) return;
  char title[128];
  std::snprintf(title, sizeof title, "(Inactive %s)", settings_.WindowTitle.c_str());
  windows_.SetWindowText(title);
  windows_.EnableClose(true);
  windows_.SetInactive(true);
  // Otherwise a Ctrl+C typed in the inactive window would enter StopProgram again from inside this
  // loop.
  settings_.CheckBreak = false;
  host::Message msg;
  while (windows_.GetMessage(msg)) {
    windows_.TranslateMessage(msg);
    windows_.DispatchMessage(msg);
  }
}

}  // namespace kova::textwindow
