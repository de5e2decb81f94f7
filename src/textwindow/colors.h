// Colours and the sharing of the window class between running copies: the class words
// ExtraInstanceCount and SharedBackground, the class brush, the icon.
#pragma once

#include <cstdint>

#include "host/window_system.h"

namespace kova::textwindow {

class TextWindow;

// A colour from three numbers; only the low 8 bits of each count.
host::COLORREF MakeColor(const uint16_t rgb[3]);

// Class word offsets.
constexpr int ExtraInstanceCount = 0;
constexpr int SharedBackgroundRed = 2;
constexpr int SharedBackgroundGreen = 4;
constexpr int SharedBackgroundBlue = 6;

// The copies' meeting place: the start-up step, brush replacement and the count-out.
class InstanceSharing {
 public:
  InstanceSharing(TextWindow& window, bool firstCopy);
  virtual ~InstanceSharing() = default;
  bool FirstCopy() const { return firstCopy_; }
  void StartupStep();
  void ReplaceClassBrush();
  void DestructionBookkeeping();
  bool RunsAlone();  // ExtraInstanceCount is 0

 private:
  TextWindow& window_;
  bool firstCopy_;
};

}  // namespace kova::textwindow
