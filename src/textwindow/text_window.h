// The text window: the window glue around the character screen. It answers the window's
// messages (painting, resizing, metrics, creation and destruction), draws changed spans,
// moves the view and keeps the caret and the scroll bars. Keys and console streams are
// the console's; scrolling by hand and size limits are in scrolling.h.
#pragma once

#include <cstdint>

#include "base/shell_settings.h"
#include "textwindow/char_screen.h"
#include "window/window_system.h"

namespace kova::textwindow {

// What the text window tells the parts built on it (the console's keys and focus,
// instance sharing's background) and the one thing it asks them. Each hook does nothing
// by default, so a part overrides only its own.
class TextWindowEvents {
 public:
  virtual ~TextWindowEvents() = default;
  virtual void OnCreate() {}   // the window and its screen exist
  virtual void OnDestroy() {}  // before the screen is freed
  virtual void OnPaint() {}    // before the damage is erased
  virtual void OnChar(uint8_t /*ch*/, bool /*pasted*/) {}
  // Start of every key-down; true when the key was taken as typed input (no scrolling).
  virtual bool OnKeyDown(uint8_t /*vk*/) { return false; }
  virtual void OnFocus(bool /*gained*/) {}
  virtual bool CaretWanted() const { return false; }  // the caret shows now
};

class TextWindow : public ScreenClient {
 public:
  TextWindow(host::WindowSystem& windows, ShellSettings& settings);

  // Program start: registers the window class with the built-in defaults.
  void RegisterWindowClass();
  void SetEvents(TextWindowEvents* events) { events_ = events ? events : &noEvents_; }

  void OpenTextWindow();  // creates, shows and paints the window unless it exists
  void PutChars(const uint8_t* chars, size_t count);
  void PutChar(uint8_t c) { PutChars(&c, 1); }
  void PlaceCursor(int column, int row) { screen_.PlaceCursor(column, row); }
  int CurrentColumn() const { return screen_.CurrentColumn(); }
  int CurrentRow() const { return screen_.CurrentRow(); }
  void ClearScreen();
  void BringCursorIntoView();
  void SetView(int col, int row);
  void PlaceCaret();
  void RemoveCaret();
  void UpdateScrollBars();
  void RepaintAll();  // the whole client area, background erased

  bool WindowExists() const { return windowExists_; }
  host::HWND Handle() const { return hwnd_; }
  host::WindowSystem& Windows() { return windows_; }
  CharScreen& Screen() { return screen_; }
  const CharScreen& Screen() const { return screen_; }
  ShellSettings& Settings() { return settings_; }
  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }

  intptr_t TextWindowProc(host::HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

 private:
  void Paint();
  void Resize(int width, int height);
  void MeasureMetrics();
  void Create();
  void Destroy();
  host::DC BeginDrawing();
  void EndDrawing(const host::DC& dc);

  // ScreenClient
  void DrawRowSpan(int row, int left, int right) override;
  void ScreenScrolledUp() override;
  void Beep() override;

  host::WindowSystem& windows_;
  ShellSettings& settings_;
  CharScreen screen_;
  TextWindowEvents noEvents_;
  TextWindowEvents* events_ = &noEvents_;
  host::HWND hwnd_ = 0;
  bool windowExists_ = false;
  bool inPaint_ = false;
  host::RECT paintRect_{};
  int cellWidth_ = 1;
  int cellHeight_ = 1;
  int cellAscent_ = 0;
};

}  // namespace kova::textwindow
