// The in-memory part of the host window system, shared by every back end: class, window,
// message queue, the client-area picture, damage, caret and scroll-bar state.
#include "window/window_system.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/ascii.h"
namespace kova::host {
namespace {

// A character display's cell is one pixel: the common case divides nothing.
int FloorDiv(int a, int b) {
  if (b == 1) return a;
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int CeilDiv(int a, int b) {
  return -FloorDiv(-a, b);
}

const char* const IconNames[] = {"COLOR", "GRAY", "MONO"};

// Blank cells are written two at a time as three 8-byte words (the character's padding
// written too): every paint erases a row of them.
constexpr bool PairedCells = std::endian::native == std::endian::little && sizeof(Cell) == 12 &&
                             offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8;

void FillCells(Cell* cells, int count, uint8_t ch, COLORREF fg, COLORREF bg) {
  int i = 0;
  if constexpr (PairedCells) {
    const uint64_t first = ch | static_cast<uint64_t>(fg) << 32;
    const uint64_t second = bg | static_cast<uint64_t>(ch) << 32;
    const uint64_t third = fg | static_cast<uint64_t>(bg) << 32;
    char* out = reinterpret_cast<char*>(cells);
    for (; i + 2 <= count; i += 2, out += 24) {
      std::memcpy(out, &first, 8);
      std::memcpy(out + 8, &second, 8);
      std::memcpy(out + 16, &third, 8);
    }
  }
  for (; i < count; ++i) cells[i] = Cell{ch, fg, bg};
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.Empty()) return RECT{};
  return r;
}

RECT Union(const RECT& a, const RECT& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

WindowSystem::WindowSystem() {
  brushes_.push_back(Brush{0, false});
  quiet_ = MakeQuietBackEnd(*this);
}

void WindowSystem::AttachBackEnd(WindowBackEnd* backEnd) {
  backEnd_ = backEnd;
  drawNews_ = backEnd->news_ == DrawNews::Yes;
  MeasureCells();
}

void WindowSystem::FollowDrawNews(const WindowBackEnd* backEnd) {
  if (backEnd == backEnd_) drawNews_ = backEnd->news_ == DrawNews::Yes;
}

void WindowSystem::DetachBackEnd(WindowBackEnd* backEnd) {
  if (backEnd_ != backEnd) return;
  backEnd_ = quiet_.get();
  drawNews_ = false;
}

// Below 2^24 the error of the rounded-up factor stays under 1 / 2^16 of a cell, less than
// the distance of any quotient's fraction from the next whole number for sizes under 2^16.
void WindowSystem::CellDivider::Set(int s) {
  size = std::max(1, s);
  bool fits = size < (1 << 16);
  factor = size == 1 ? uint64_t{1} << 40 : fits ? (uint64_t{1} << 40) / size + 1 : 0;
  within = fits ? 1u << 24 : 0;
}

int WindowSystem::CellDivider::SlowFloor(int a) const {
  return FloorDiv(a, size);
}

void WindowSystem::MeasureCells() {
  TEXTMETRIC tm = backEnd_->TextMetrics();
  cellWidth_ = CellWidthOf(tm);
  cellHeight_ = CellHeightOf(tm);
  byWidth_.Set(cellWidth_);
  byHeight_.Set(cellHeight_);
}

WindowSystem::~WindowSystem() {
  // The quiet stand-in leaves last; a back end still attached is no longer called.
  backEnd_ = quiet_.get();
  drawNews_ = false;
}

bool WindowSystem::RegisterClass(const WindowClass& wc) {
  if (classRegistered_) return false;
  class_ = wc;
  classRegistered_ = true;
  return true;
}

uint16_t WindowSystem::GetClassWord(int offset) {
  if (offset == GCW_HBRBACKGROUND) return static_cast<uint16_t>(class_.background);
  if (offset == GCW_HICON) return static_cast<uint16_t>(class_.icon);
  if (offset < 0 || offset > 6 || offset % 2 != 0) return 0;
  if (wordStore_) return wordStore_->Get(offset / 2);
  return localWords_[offset / 2];
}

void WindowSystem::SetClassWord(int offset, uint16_t value) {
  if (offset == GCW_HBRBACKGROUND) {
    class_.background = value;
    return;
  }
  if (offset == GCW_HICON) {
    class_.icon = value;
    backEnd_->PictureChanged();
    return;
  }
  if (offset < 0 || offset > 6 || offset % 2 != 0) return;
  if (wordStore_) {
    wordStore_->Set(offset / 2, value);
  } else {
    localWords_[offset / 2] = value;
  }
}

void WindowSystem::SetClassWordStore(ClassWordStore* store) {
  wordStore_ = store;
}

HBRUSH WindowSystem::CreateSolidBrush(COLORREF colour) {
  brushes_.push_back(Brush{colour, true});
  return static_cast<HBRUSH>(brushes_.size() - 1);
}

void WindowSystem::DeleteObject(HBRUSH brush) {
  if (brush > 0 && brush < static_cast<int>(brushes_.size())) brushes_[brush].alive = false;
}

HICON WindowSystem::LoadIcon(const std::string& name) {
  for (int i = 0; i < 3; ++i) {
    if (SameIgnoringAsciiCase(name, IconNames[i])) return i + 1;
  }
  return 0;
}

std::string WindowSystem::IconName(HICON icon) const {
  if (icon >= 1 && icon <= 3) return IconNames[icon - 1];
  return "";
}

HWND WindowSystem::CreateWindow(const std::string& title) {
  if (!classRegistered_ || window_ != 0) return 0;
  window_ = 1;
  title_ = title;
  backEnd_->PictureChanged();
  MINMAXINFO info{};
  SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  SendMessage(WM_CREATE);
  return window_;
}

void WindowSystem::ShowWindow() {
  if (window_ == 0) return;
  surface_.assign(static_cast<size_t>(columns_) * rows_,
                  Cell{' ', 0, BrushColour(class_.background)});
  surfaceTop_ = 0;
  MarkAllRows();
  Damage(RECT{0, 0, clientWidth_, clientHeight_});
  SendMessage(WM_SIZE, 0, static_cast<intptr_t>(MakeLong(clientWidth_, clientHeight_)));
  if (focus_) SendMessage(WM_SETFOCUS);
}

bool WindowSystem::DestroyWindow() {
  if (window_ == 0) return false;
  if (caretExists_) DestroyCaret();
  SendMessage(WM_DESTROY);
  window_ = 0;
  return true;
}

intptr_t WindowSystem::DefWindowProc(HWND, uint32_t msg, uintptr_t wParam, intptr_t) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE && closeEnabled_) SendMessage(WM_CLOSE);
      return 0;
    case WM_PAINT: {
      RECT r;
      DC dc = BeginPaint(r);
      EndPaint(dc);
      return 0;
    }
    default:
      return 0;
  }
}

void WindowSystem::SetWindowText(const std::string& title) {
  title_ = title;
  backEnd_->PictureChanged();
}

void WindowSystem::EnableClose(bool enabled) {
  closeEnabled_ = enabled;
  backEnd_->PictureChanged();
}

void WindowSystem::SetInactive(bool inactive) {
  inactive_ = inactive;
  backEnd_->PictureChanged();
}

void WindowSystem::PostQuitMessage(int) {
  quitPosted_ = true;
}

MINMAXINFO WindowSystem::QuerySizeLimits() {
  MINMAXINFO info{};
  if (window_ != 0) SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  return info;
}

void WindowSystem::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  queue_.push_back(Message{window_, msg, wParam, lParam});
}

bool WindowSystem::PeekMessage(Message& msg) {
  if (queue_.empty() && !quitPosted_) backEnd_->PumpInput(false);
  if (!queue_.empty()) {
    msg = queue_.front();
    queue_.pop_front();
    return true;
  }
  if (quitPosted_) {
    quitPosted_ = false;
    msg = Message{0, WM_QUIT, 0, 0};
    return true;
  }
  // As on the platform, a damaged window gets WM_PAINT once nothing else is queued.
  if (window_ != 0 && !damage_.Empty()) {
    msg = Message{window_, WM_PAINT, 0, 0};
    return true;
  }
  return false;
}

bool WindowSystem::GetMessage(Message& msg) {
  while (!PeekMessage(msg)) backEnd_->PumpInput(true);
  return msg.message != WM_QUIT;
}

void WindowSystem::WaitMessage() {
  while (queue_.empty() && !quitPosted_ && (window_ == 0 || damage_.Empty())) {
    backEnd_->PumpInput(true);
  }
}

void WindowSystem::TranslateMessage(const Message&) {
  // Back ends post WM_CHAR for character keys themselves, so nothing is added here.
}

intptr_t WindowSystem::DispatchMessage(const Message& msg) {
  if (msg.message == WM_SETFOCUS) focus_ = true;
  if (msg.message == WM_KILLFOCUS) focus_ = false;
  if (msg.message == WM_KEYDOWN) {
    ctrlHeld_ = (msg.wParam & 0x10000u) != 0;
    shiftHeld_ = (msg.wParam & 0x20000u) != 0;
  }
  if (window_ == 0 || !class_.proc) return 0;
  return class_.proc(window_, msg.message, msg.wParam, msg.lParam);
}

WindowSystem::RowSpan WindowSystem::TakeChangedRows() {
  RowSpan span{std::max(0, changedTop_), std::min(rows_, changedBottom_)};
  if (span.top >= span.bottom) span = RowSpan{};
  changedTop_ = std::numeric_limits<int>::max();
  changedBottom_ = std::numeric_limits<int>::min();
  return span;
}

void WindowSystem::Damage(const RECT& r) {
  damage_ = Union(damage_, Intersect(r, RECT{0, 0, clientWidth_, clientHeight_}));
}

RECT WindowSystem::CellsCovering(const RECT& p) const {
  return RECT{std::max(0, byWidth_.Floor(p.left)), std::max(0, byHeight_.Floor(p.top)),
              std::min(columns_, byWidth_.Ceil(p.right)),
              std::min(rows_, byHeight_.Ceil(p.bottom))};
}

void WindowSystem::EraseRect(const RECT& r) {
  COLORREF bg = BrushColour(class_.background);
  RECT cells = CellsCovering(r);
  if (cells.left < cells.right) MarkRows(cells.top, cells.bottom);
  for (int row = cells.top; row < cells.bottom; ++row) {
    Cell* cell = surface_.data() + RowStart(row);
    if (cells.left < cells.right)
      FillCells(cell + cells.left, cells.right - cells.left, ' ', bg, bg);
  }
}

DC WindowSystem::BeginPaint(RECT& damaged) {
  damaged = damage_;
  if (!damaged.Empty()) EraseRect(damaged);
  damage_ = RECT{};
  if (drawNews_) backEnd_->PaintBegun(damaged);
  DC dc;
  dc.paint = true;
  return dc;
}

void WindowSystem::EndPaint(const DC&) {
  backEnd_->PictureChanged();
}

DC WindowSystem::GetDC() {
  return DC{};
}

void WindowSystem::ReleaseDC(const DC&) {}

void WindowSystem::TextOut(const DC& dc, int x, int y, const uint8_t* chars, int count) {
  if (drawNews_) backEnd_->TextDrawn(RECT{x, y, x + count * cellWidth_, y + cellHeight_});
  // Text lands in the cell under its pixel position.
  int col = byWidth_.Floor(x), row = byHeight_.Floor(y);
  if (row < 0 || row >= rows_) return;
  int first = std::max(0, -col);
  int last = std::min(count, columns_ - col);
  // Loaded once: the stores could alias the members and the colours.
  Cell* cells = surface_.data() + RowStart(row) + col;
  const COLORREF fg = dc.text, bg = dc.back;
  for (int i = first; i < last; ++i) cells[i] = Cell{chars[i], fg, bg};
  if (first < last) {
    MarkRows(row, row + 1);
    backEnd_->PictureChanged();
  }
}

void WindowSystem::ScrollWindow(int dx, int dy) {
  int w = clientWidth_, h = clientHeight_;
  if (w == 0 || h == 0 || (dx == 0 && dy == 0)) return;
  // As on the platform, the caret moves with the pixels under it.
  if (caretExists_) caretPos_ = POINT{caretPos_.x + dx, caretPos_.y + dy};
  // The picture moves by whole cells (the text window scrolls by nothing else).
  int dcol = byWidth_.Toward0(dx);
  int drow = byHeight_.Toward0(dy);
  MarkAllRows();  // the ring turns (or the rows shift): every row shows other cells
  if (std::abs(dcol) >= columns_ || std::abs(drow) >= rows_) {
    Damage(RECT{0, 0, w, h});
    backEnd_->PictureChanged();
    return;
  }
  // Whole rows move by turning the ring; a sideways move shifts each row in place.
  surfaceTop_ = ((surfaceTop_ - drow) % rows_ + rows_) % rows_;
  if (dcol != 0) {
    int n = columns_;
    for (int y = 0; y < rows_; ++y) {
      Cell* row = &surface_[RowStart(y)];
      if (dcol > 0) {
        std::memmove(row + dcol, row, sizeof(Cell) * (n - dcol));
      } else {
        std::memmove(row, row - dcol, sizeof(Cell) * (n + dcol));
      }
    }
  }
  // The pending damage moves with the pixels; the uncovered strips join it.
  if (!damage_.Empty()) {
    RECT d = damage_;
    damage_ = RECT{};
    Damage(RECT{d.left + dx, d.top + dy, d.right + dx, d.bottom + dy});
  }
  if (dx > 0) Damage(RECT{0, 0, dx, h});
  if (dx < 0) Damage(RECT{w + dx, 0, w, h});
  if (dy > 0) Damage(RECT{0, 0, w, dy});
  if (dy < 0) Damage(RECT{0, h + dy, w, h});
  backEnd_->PictureChanged();
}

void WindowSystem::InvalidateRect(const RECT* rect, bool) {
  Damage(rect ? *rect : RECT{0, 0, clientWidth_, clientHeight_});
}

void WindowSystem::UpdateWindow() {
  if (window_ != 0 && !damage_.Empty()) SendMessage(WM_PAINT);
}

void WindowSystem::CreateCaret(int, int) {
  caretExists_ = true;
  caretShown_ = false;
}

void WindowSystem::SetCaretPos(int x, int y) {
  caretPos_ = POINT{x, y};
  backEnd_->PictureChanged();
}

void WindowSystem::ShowCaret() {
  if (caretExists_) caretShown_ = true;
  backEnd_->PictureChanged();
}

void WindowSystem::DestroyCaret() {
  caretExists_ = false;
  caretShown_ = false;
  backEnd_->PictureChanged();
}

void WindowSystem::SetScrollRange(int bar, int min, int max, bool) {
  ScrollBarState& b = bars_[bar & 1];
  b.min = min;
  b.max = max;
  b.pos = std::clamp(b.pos, min, std::max(min, max));
  backEnd_->PictureChanged();
}

void WindowSystem::SetScrollPos(int bar, int pos, bool) {
  ScrollBarState& b = bars_[bar & 1];
  b.pos = std::clamp(pos, b.min, std::max(b.min, b.max));
  backEnd_->PictureChanged();
}

short WindowSystem::GetKeyState(int vk) {
  if (vk == VK_CONTROL && ctrlHeld_) return static_cast<short>(-128);
  if (vk == VK_SHIFT && shiftHeld_) return static_cast<short>(-128);
  if (backEnd_->KeyHeld(vk)) return static_cast<short>(-128);
  return 0;
}

void WindowSystem::ResizeClient(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == clientWidth_ && height == clientHeight_ && !surface_.empty()) return;
  clientWidth_ = width;
  clientHeight_ = height;
  MeasureCells();
  columns_ = CeilDiv(width, cellWidth_);
  rows_ = CeilDiv(height, cellHeight_);
  surface_.assign(static_cast<size_t>(columns_) * rows_,
                  Cell{' ', 0, BrushColour(class_.background)});
  surfaceTop_ = 0;
  MarkAllRows();
  damage_ = RECT{};
  if (window_ != 0) {
    // The class styles repaint the whole window after a size change.
    Damage(RECT{0, 0, width, height});
    PostMessage(WM_SIZE, 0, static_cast<intptr_t>(MakeLong(width, height)));
  }
  backEnd_->PictureChanged();
}

void WindowSystem::PostKey(uint8_t vk, bool ctrl, bool shift) {
  // The Ctrl and Shift states ride with the message; GetKeyState reads them while it is
  // handled.
  PostMessage(WM_KEYDOWN, vk | (ctrl ? 0x10000u : 0u) | (shift ? 0x20000u : 0u), 0);
}

void WindowSystem::PostChar(uint8_t ch, bool pasted) {
  PostMessage(WM_CHAR, ch, pasted ? PastedChar : 0);
}

void WindowSystem::SetFocus(bool focus) {
  PostMessage(focus ? WM_SETFOCUS : WM_KILLFOCUS);
}

}  // namespace kova::host
