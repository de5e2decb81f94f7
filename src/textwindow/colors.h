// Colours and the sharing of the window class between running copies: the class words
// ExtraInstanceCount and SharedBackground, the class brush and the icon. Where the words
// live (this process, or a registry the copies share) is the window system's business.
#pragma once

#include <cstdint>

#include "textwindow/text_window.h"
#include "window/window_system.h"

namespace kova::textwindow {

// A colour from three numbers; only the low 8 bits of each count.
host::COLORREF MakeColor(const uint16_t rgb[3]);

// Class word offsets.
constexpr int ExtraInstanceCount = 0;
constexpr int SharedBackgroundRed = 2;
constexpr int SharedBackgroundGreen = 4;
constexpr int SharedBackgroundBlue = 6;

// The copies' meeting place: the start-up step, brush replacement and the count-out.
class InstanceSharing : public TextWindowEvents {
 public:
  InstanceSharing(TextWindow& window, bool firstCopy);
  bool FirstCopy() const { return firstCopy_; }
  // First copy: icon, shared colour and brush from its settings. Later copy: takes the
  // shared colour (and the first copy's icon) over and repaints.
  void StartupStep();
  void ReplaceClassBrush();  // a new class brush of BackgroundColor
  void DestructionBookkeeping();
  bool RunsAlone();  // ExtraInstanceCount is 0
  // Makes rgb the background of every copy, as one step with the check that this copy runs
  // alone; false (nothing changed) when another copy runs.
  bool SetSharedBackground(const uint16_t rgb[3]);
  // Before the window is erased: takes over a shared background another copy has set
  // since. Cheap when nothing changed (the store decides how often it really looks).
  void FollowSharedBackground();

  // Another copy may have changed the shared background since this window was erased.
  void OnPaint() override { FollowSharedBackground(); }
  void OnDestroy() override { DestructionBookkeeping(); }

 private:
  TextWindow& window_;
  bool firstCopy_;
  bool started_ = false;  // the start-up step has run: there is a shared colour to follow
};

}  // namespace kova::textwindow
