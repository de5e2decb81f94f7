// The window system's vocabulary with the platform's names and values: handles, colours,
// messages, virtual keys, scroll codes, system metrics and the plain geometry records.
// Front ends and the shell both speak it; it holds no behaviour.
#pragma once

#include <cstdint>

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
  VK_SHIFT = 0x10,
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
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_F3 = 0x72,
  VK_F7 = 0x76,
  VK_F8 = 0x77,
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
constexpr unsigned HELP_KEY = 0x0101;  // at the topic of a key word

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

// The fixed font's metrics in pixels. The defaults are a character cell's: one pixel.
struct TEXTMETRIC {
  int tmHeight = 1;
  int tmAscent = 0;
  int tmExternalLeading = 0;
  int tmMaxCharWidth = 1;
};

// The size of one character cell in pixels, never less than one.
inline int CellWidthOf(const TEXTMETRIC& tm) {
  return tm.tmMaxCharWidth > 1 ? tm.tmMaxCharWidth : 1;
}
inline int CellHeightOf(const TEXTMETRIC& tm) {
  int h = tm.tmHeight + tm.tmExternalLeading;
  return h > 1 ? h : 1;
}

// A scroll bar's range and thumb position.
struct ScrollBarState {
  int min = 0;
  int max = 0;
  int pos = 0;
};

inline uint32_t MakeLong(uint32_t low, uint32_t high) {
  return (low & 0xFFFF) | (high << 16);
}

}  // namespace kova::host
