// The host window system: a small message-based window API with the platform's names and
// codes, enough for one text window. It keeps the class, the window, the message queue
// and the client area's picture, a grid of character cells; client coordinates are
// pixels, a cell being as large as the back end's font says (one pixel on a character
// display). A back end (window_back_end.h) brings input and shows the picture; the shell
// sees only this class.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "window/class_words.h"
#include "window/window_back_end.h"
#include "window/window_codes.h"

namespace kova::host {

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

// The window system of one process: one class, one window, one message queue. Until a
// back end attaches, a quiet one stands in: no input, no display.
class WindowSystem {
 public:
  WindowSystem();
  ~WindowSystem();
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
  // A deleted or missing brush paints black, as a null brush would.
  COLORREF BrushColour(HBRUSH brush) const {
    if (brush > 0 && brush < static_cast<int>(brushes_.size()) && brushes_[brush].alive) {
      return brushes_[brush].colour;
    }
    return 0;
  }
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
  // The program has stopped and keeps its window only until it is closed; a front end
  // with no caption of its own shows the title inside the window then.
  void SetInactive(bool inactive);
  bool Inactive() const { return inactive_; }
  void PostQuitMessage(int code);
  // Asks the window for its size limits (WM_GETMINMAXINFO), as a resize would.
  MINMAXINFO QuerySizeLimits();

  // Message queue. PeekMessage never waits; GetMessage and WaitMessage block.
  void PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  bool PeekMessage(Message& msg);  // removes the message it finds
  bool GetMessage(Message& msg);   // false on WM_QUIT
  void WaitMessage();              // returns when a message is queued
  // Work for the first moment the shell waits with everything it wrote shown and nothing
  // asked of it: the back end runs it once, just before it blocks.
  void WhenIdle(void (*task)()) { idleTask_ = task; }
  void RunIdleTask() {
    void (*task)() = idleTask_;
    idleTask_ = nullptr;
    if (task != nullptr) task();
  }
  void TranslateMessage(const Message& msg);
  intptr_t DispatchMessage(const Message& msg);
  intptr_t SendMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return DispatchMessage(Message{window_, msg, wParam, lParam});
  }

  // Painting, in client pixels. BeginPaint erases the damaged rectangle with the class
  // background and hands it over; EndPaint clears the damage.
  DC BeginPaint(RECT& damaged);
  void EndPaint(const DC& dc);
  DC GetDC();
  void ReleaseDC(const DC& dc);
  void SetTextColor(DC& dc, COLORREF colour) { dc.text = colour; }
  void SetBkColor(DC& dc, COLORREF colour) { dc.back = colour; }
  void TextOut(const DC& dc, int x, int y, const uint8_t* chars, int count);
  TEXTMETRIC GetTextMetrics() const { return backEnd_->TextMetrics(); }
  void ScrollWindow(int dx, int dy);  // moves pixels; marks the uncovered strip damaged
  void InvalidateRect(const RECT* rect, bool erase);  // nullptr: the whole client area
  void UpdateWindow();  // sends WM_PAINT at once when anything is damaged
  int ClientWidth() const { return clientWidth_; }  // pixels
  int ClientHeight() const { return clientHeight_; }

  // The picture as a grid of cells, for back ends to show: cell (column, row) covers the
  // client pixels from (column * cell width, row * cell height).
  int ClientColumns() const { return columns_; }
  int ClientRows() const { return rows_; }
  const Cell& ClientCell(int column, int row) const { return surface_[RowStart(row) + column]; }
  // The grid rows [top, bottom) whose cells may have changed since the last call: every
  // row after a scroll or a new grid. A back end that composes its picture row by row
  // redraws only these (a typed key changes one).
  struct RowSpan {
    int top = 0;
    int bottom = 0;
  };
  RowSpan TakeChangedRows();

  // Caret: a block under a cell, at a client pixel.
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

  // Services the back end provides.
  short GetKeyState(int vk);  // negative while held
  int GetSystemMetrics(int index) { return backEnd_->SystemMetric(index); }
  void MessageBeep(unsigned type) { backEnd_->MessageBeep(type); }
  // A message box for the few reports made outside the window (start-up failures).
  void MessageBox(const std::string& text, const std::string& caption) {
    backEnd_->MessageBox(text, caption);
  }
  // The help viewer (WinHelp): HELP_INDEX shows the help file (a host path) at its index,
  // HELP_KEY at the topic of key, HELP_QUIT closes a viewer that is still open.
  void WinHelp(const std::string& hostFile, unsigned command, const std::string& key = {}) {
    if (command == HELP_KEY)
      backEnd_->WinHelpKey(hostFile, key);
    else
      backEnd_->WinHelp(hostFile, command);
  }
  // Started programs: the size their terminal gets, and running one to its end with the
  // display (window_back_end.h).
  CellSize ProgramDisplaySize() const { return backEnd_->ProgramDisplaySize(); }
  void RunProgram(ProgramRun& run) { backEnd_->RunForeground(run); }
  // Hands the display over to something that shares the terminal, and takes it back.
  void SuspendDisplay() { backEnd_->SuspendDisplay(); }
  void ResumeDisplay() { backEnd_->ResumeDisplay(); }
  bool HasFocus() const { return focus_; }

  // ---- What back ends call ----
  // Resizes the client area, in pixels (posts WM_SIZE).
  void ResizeClient(int width, int height);
  // Posts the messages of a key press: WM_KEYDOWN with the virtual key (wParam) and, for a
  // character key, WM_CHAR after translation. ctrl and shift tell the states GetKeyState
  // reports.
  void PostKey(uint8_t vk, bool ctrl, bool shift = false);
  // pasted: the character comes from a paste, not a key (an editor takes a pasted Tab as
  // text); it rides in lParam as PastedChar.
  void PostChar(uint8_t ch, bool pasted = false);
  static constexpr intptr_t PastedChar = 1;
  void SetFocus(bool focus);  // posts WM_SETFOCUS / WM_KILLFOCUS
  // A back end attaches itself when it is made and leaves when it ends.
  void AttachBackEnd(WindowBackEnd* backEnd);
  void DetachBackEnd(WindowBackEnd* backEnd);
  void FollowDrawNews(const WindowBackEnd* backEnd);  // its wish for draw news changed

 private:
  struct Brush {
    COLORREF colour;
    bool alive;
  };
  void Damage(const RECT& r);
  void EraseRect(const RECT& r);
  RECT CellsCovering(const RECT& pixels) const;  // clipped to the grid
  void MeasureCells();                           // the grid's cell size from the back end's font
  // Rows whose cells changed (see TakeChangedRows); on every text call, so no branch.
  void MarkRows(int top, int bottom) {
    changedTop_ = std::min(changedTop_, top);
    changedBottom_ = std::max(changedBottom_, bottom);
  }
  void MarkAllRows() { MarkRows(0, std::numeric_limits<int>::max()); }
  size_t RowStart(int row) const {
    int stored = row + surfaceTop_;
    if (stored >= rows_) stored -= rows_;
    return static_cast<size_t>(stored) * columns_;
  }

  std::unique_ptr<WindowBackEnd> quiet_;  // stands in while no back end is attached
  WindowBackEnd* backEnd_ = nullptr;
  bool drawNews_ = false;  // the back end wants TextDrawn and PaintBegun
  WindowClass class_{};
  bool classRegistered_ = false;
  uint16_t localWords_[4] = {0, 0, 0, 0};
  ClassWordStore* wordStore_ = nullptr;
  std::vector<Brush> brushes_;
  HWND window_ = 0;
  std::string title_;
  bool closeEnabled_ = true;
  bool inactive_ = false;
  std::deque<Message> queue_;
  void (*idleTask_)() = nullptr;
  bool quitPosted_ = false;
  int clientWidth_ = 0;  // pixels
  int clientHeight_ = 0;
  // Division by a cell's size, made by every text call, erase and scroll: a multiply and
  // a shift stand for the divide where the pixel value is within the range where they
  // give the same floor, the divide itself elsewhere.
  struct CellDivider {
    int size = 1;
    uint64_t factor = uint64_t{1} << 40;  // 2^40 / size, rounded up (exact for 1)
    uint32_t within = 1u << 24;           // the values below this the factor divides
    void Set(int s);
    int Floor(int a) const {
      if (static_cast<uint32_t>(a) < within) {
        return static_cast<int>((static_cast<uint64_t>(a) * factor) >> 40);
      }
      return SlowFloor(a);
    }
    int Ceil(int a) const {
      if (static_cast<uint32_t>(a) < within / 2) return Floor(a + size - 1);
      return -SlowFloor(-a);
    }
    int Toward0(int a) const {  // as the / operator rounds
      if (a < 0 && a > -(1 << 24)) return -Floor(-a);
      return a >= 0 ? Floor(a) : a / size;
    }
    int SlowFloor(int a) const;
  };

  int cellWidth_ = 1;  // pixels a grid cell covers
  int cellHeight_ = 1;
  CellDivider byWidth_, byHeight_;  // division by those
  int columns_ = 0;                 // the grid: enough cells to cover the client area
  int rows_ = 0;
  std::vector<Cell> surface_;
  int surfaceTop_ = 0;  // the stored row that shows as grid row 0: scrolling turns a ring
  int changedTop_ = 0;  // grid rows changed since TakeChangedRows, none when top >= bottom
  int changedBottom_ = std::numeric_limits<int>::max();  // (all rows until the first take)
  RECT damage_{};  // pending damaged rectangle in pixels (empty when none)
  bool ctrlHeld_ = false;
  bool shiftHeld_ = false;
  bool caretExists_ = false;
  bool caretShown_ = false;
  POINT caretPos_{};
  ScrollBarState bars_[2];
  bool focus_ = false;
};

}  // namespace kova::host
