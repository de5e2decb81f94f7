// Scrolling by hand: scroll-bar requests, the twelve scroll keys, and the window's size
// limits. Each handler only works out a new view and hands it to SetView.
#pragma once

#include <cstdint>

#include "window/window_system.h"

namespace kova::textwindow {

class TextWindow;

struct ScrollKeyBinding {
  uint8_t key;    // virtual key
  bool ctrl;      // with Ctrl held
  int bar;        // SB_HORZ or SB_VERT
  uint32_t code;  // scroll code
};

extern const ScrollKeyBinding ScrollKeyBindings[12];

void ScrollRequest(TextWindow& window, int bar, uint32_t code, int thumb);
void ScrollKeyDown(TextWindow& window, uint8_t vk);
void SizeLimits(TextWindow& window, host::MINMAXINFO& info);

}  // namespace kova::textwindow
