// The host window system: a small message-based window API with the platform's names and
// codes, enough for one text window. The client area is an in-memory grid of cells (one
// pixel is one cell); back ends bring it to a display (terminal) or keep it for tests
// (headless). This header is the whole seam between the shell and a front end.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kova::host {

using HWND = int;
using HBRUSH = int;
using HICON = int;
using COLORREF = uint32_t;  // red + 256 * green + 65536 * blue

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

// Messages, with the platform's values.
enum : uint32_t {
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_GETMINMAXINFO = 0x0024,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSCOMMAND = 0x0112,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
};

// Virtual keys.
enum : uint8_t {
  VK_CANCEL = 0x03,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_CONTROL = 0x11,
  VK_ESCAPE = 0x1B,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
};

// Scroll bars and scroll codes.
enum : int { SB_HORZ = 0, SB_VERT = 1 };
enum : uint32_t {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

constexpr uint32_t SC_CLOSE = 0xF060;
constexpr unsigned HELP_QUIT = 2;
constexpr unsigned HELP_INDEX = 3;

// Class word offsets: 0, 2, 4, 6 are the four extra words; these two are the class's own.
constexpr int GCW_HBRBACKGROUND = -10;
constexpr int GCW_HICON = -14;

// System metrics used by the size formulas.
enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CYCAPTION = 4,
  SM_CXFRAME = 32,
  SM_CYFRAME = 33,
};

struct POINT {
  int x = 0;
  int y = 0;
};

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
  bool Empty() const { return left >= right || top >= bottom; }
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct TEXTMETRIC {
  int tmHeight = 1;
  int tmAscent = 0;
  int tmExternalLeading = 0;
  int tmMaxCharWidth = 1;
};

inline uint32_t MakeLong(uint32_t low, uint32_t high) {
  return (low & 0xFFFF) | (high << 16);
}

struct Message {
  HWND hwnd = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

using WindowProc = std::function<intptr_t(HWND, uint32_t, uintptr_t, intptr_t)>;

struct WindowClass {
  std::string name;
  WindowProc proc;
  HICON icon = 0;
  HBRUSH background = 0;
};

// One cell of the client area as the picture shows it.
struct Cell {
  uint8_t ch = ' ';  // a cp1252 character code
  COLORREF fg = RGB(192, 192, 192);
  COLORREF bg = 0;
};

// A device context: the colours text is drawn with.
struct DC {
  COLORREF text = RGB(192, 192, 192);
  COLORREF back = 0;
  bool paint = false;  // obtained from BeginPaint
};

struct ScrollBarState {
  int min = 0;
  int max = 0;
  int pos = 0;
};

// Where the class's four extra words live. Running copies share them; the default keeps
// them in this process only. Index 0 to 3 are the extra words; ClassWordIcon is the class
// icon the first copy chose, which later copies take over.
constexpr int ClassWordIcon = 4;
constexpr int ClassWordStoreSize = 5;
class ClassWordStore {
 public:
  virtual ~ClassWordStore() = default;
  virtual uint16_t Get(int index) = 0;
  virtual void Set(int index, uint16_t value) = 0;
  // Holds the other copies off while several words are read and written as one step.
  virtual void Lock() {}
  virtual void Unlock() {}
  // This copy ends: it no longer counts among the running copies.
  virtual void CountOut() {}
  // Cheap: whether another copy may have written the words since this one last looked.
  virtual bool MayHaveChanged() { return false; }
};

// The window system of one process: one class, one window, one message queue.
class WindowSystem {
 public:
  WindowSystem();
  virtual ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // Class. RegisterClass fails when a class is registered already.
  bool RegisterClass(const WindowClass& wc);
  uint16_t GetClassWord(int offset);
  void SetClassWord(int offset, uint16_t value);
  void SetClassWordStore(ClassWordStore* store);             // not owned; nullptr for the local one
  ClassWordStore* ClassWords() const { return wordStore_; }  // nullptr: the local one
  HBRUSH CreateSolidBrush(COLORREF colour);
  void DeleteObject(HBRUSH brush);
  COLORREF BrushColour(HBRUSH brush) const;
  HICON LoadIcon(const std::string& name);  // 0 when there is no such icon (case ignored)
  std::string IconName(HICON icon) const;

  // Window. CreateWindow sends WM_GETMINMAXINFO then WM_CREATE; ShowWindow sends WM_SIZE
  // and, when the back end has the focus, WM_SETFOCUS.
  HWND CreateWindow(const std::string& title);
  void ShowWindow();
  bool DestroyWindow();  // sends WM_DESTROY
  bool WindowAlive() const { return window_ != 0; }
  intptr_t DefWindowProc(HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void SetWindowText(const std::string& title);
  const std::string& WindowText() const { return title_; }
  void EnableClose(bool enabled);  // the system menu's Close item
  bool CloseEnabled() const { return closeEnabled_; }
  void PostQuitMessage(int code);
  // Asks the window for its size limits (WM_GETMINMAXINFO), as a resize would.
  MINMAXINFO QuerySizeLimits();

  // Message queue. PeekMessage never waits; GetMessage and WaitMessage block.
  void PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  bool PeekMessage(Message& msg);  // removes the message it finds
  bool GetMessage(Message& msg);   // false on WM_QUIT
  void WaitMessage();              // returns when a message is queued
  void TranslateMessage(const Message& msg);
  intptr_t DispatchMessage(const Message& msg);
  intptr_t SendMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

  // Painting. Client pixels are cells. BeginPaint erases the damaged rectangle with the
  // class background and hands it over; EndPaint clears the damage.
  DC BeginPaint(RECT& damaged);
  void EndPaint(const DC& dc);
  DC GetDC();
  void ReleaseDC(const DC& dc);
  void SetTextColor(DC& dc, COLORREF colour) { dc.text = colour; }
  void SetBkColor(DC& dc, COLORREF colour) { dc.back = colour; }
  void TextOut(const DC& dc, int x, int y, const uint8_t* chars, int count);
  TEXTMETRIC GetTextMetrics() const { return TEXTMETRIC{}; }
  void ScrollWindow(int dx, int dy);  // moves pixels; marks the uncovered strip damaged
  void InvalidateRect(const RECT* rect, bool erase);  // nullptr: the whole client area
  void UpdateWindow();  // sends WM_PAINT at once when anything is damaged
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  const Cell& ClientCell(int x, int y) const { return surface_[RowStart(y) + x]; }
  int PaintCount() const { return paintCount_; }
  int TextOutCount() const { return textOutCount_; }

  // Caret: a block under a cell.
  void CreateCaret(int width, int height);
  void SetCaretPos(int x, int y);
  void ShowCaret();
  void DestroyCaret();
  bool CaretVisible() const { return caretExists_ && caretShown_; }
  POINT CaretPos() const { return caretPos_; }

  // Scroll bars.
  void SetScrollRange(int bar, int min, int max, bool redraw);
  void SetScrollPos(int bar, int pos, bool redraw);
  const ScrollBarState& ScrollBar(int bar) const { return bars_[bar & 1]; }

  // Input state and the rest.
  virtual short GetKeyState(int vk);  // negative while held
  virtual int GetSystemMetrics(int index);
  virtual void MessageBeep(unsigned type);
  // A message box for the few reports made outside the window (start-up failures).
  virtual void MessageBox(const std::string& text, const std::string& caption);
  int BeepCount() const { return beeps_; }
  bool HasFocus() const { return focus_; }

  // Resizes the client area (the back end calls it; posts WM_SIZE).
  void ResizeClient(int width, int height);
  // Posts the messages of a key press: WM_KEYDOWN with the virtual key (wParam) and, for a
  // character key, WM_CHAR after translation. ctrl tells the Ctrl state GetKeyState reports.
  void PostKey(uint8_t vk, bool ctrl);
  void PostChar(uint8_t ch);
  void SetFocus(bool focus);  // posts WM_SETFOCUS / WM_KILLFOCUS

  // Back-end hooks.
  // Brings outside events into the queue; blocks until one arrives when block is true.
  virtual void PumpInput(bool block) = 0;
  // The picture changed; a back end may show it now or later (coalescing).
  virtual void PictureChanged() {}
  // Runs a program in the foreground with the display handed over (terminal front end);
  // false when the back end starts programs without waiting.
  virtual bool RunsProgramsInForeground() const { return false; }
  virtual void SuspendDisplay() {}
  virtual void ResumeDisplay() {}
  // The help viewer (WinHelp): HELP_INDEX shows the help file (a host path) at its index,
  // HELP_QUIT closes a viewer that is still open. The terminal pages it modally; the
  // default keeps it "open" until HELP_QUIT, which tests read.
  virtual void WinHelp(const std::string& hostFile, unsigned command);
  bool HelpOpen() const { return helpOpen_; }
  const std::string& HelpFileShown() const { return helpFile_; }

 protected:
  void Damage(const RECT& r);
  std::vector<Cell>& Surface() { return surface_; }
  RECT damage_{};  // pending damaged rectangle (empty when none)
  bool ctrlHeld_ = false;
  bool helpOpen_ = false;
  std::string helpFile_;

 private:
  struct Brush {
    COLORREF colour;
    bool alive;
  };
  void EraseRect(const RECT& r);

  WindowClass class_{};
  bool classRegistered_ = false;
  uint16_t localWords_[4] = {0, 0, 0, 0};
  ClassWordStore* wordStore_ = nullptr;
  std::vector<Brush> brushes_;
  HWND window_ = 0;
  std::string title_;
  bool closeEnabled_ = true;
  std::deque<Message> queue_;
  bool quitPosted_ = false;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  std::vector<Cell> surface_;
  int surfaceTop_ = 0;  // the stored row that shows as client row 0: scrolling turns a ring
  size_t RowStart(int y) const {
    int stored = y + surfaceTop_;
    if (stored >= clientHeight_) stored -= clientHeight_;
    return static_cast<size_t>(stored) * clientWidth_;
  }
  int paintCount_ = 0;
  int textOutCount_ = 0;
  bool caretExists_ = false;
  bool caretShown_ = false;
  POINT caretPos_{};
  ScrollBarState bars_[2];
  int beeps_ = 0;
  bool focus_ = false;
};

}  // namespace kova::host
