// The class words and brush that running copies share. Whether this copy is the first is
// told at start; the words themselves live wherever the window system keeps them.
#include "textwindow/colors.h"

#include "textwindow/text_window.h"

namespace kova::textwindow {

host::COLORREF MakeColor(const uint16_t rgb[3]) {
  return host::RGB(rgb[0], rgb[1], rgb[2]);
}

InstanceSharing::InstanceSharing(TextWindow& window, bool firstCopy)
    : window_(window), firstCopy_(firstCopy) {}

bool InstanceSharing::RunsAlone() {
  return window_.Windows().GetClassWord(ExtraInstanceCount) == 0;
}

void InstanceSharing::StartupStep() {
  host::WindowSystem& ws = window_.Windows();
  ShellSettings& s = window_.Settings();
  if (firstCopy_) {
    ws.SetClassWord(ExtraInstanceCount, 0);
    ws.SetClassWord(host::GCW_HICON, static_cast<uint16_t>(ws.LoadIcon(s.IconName)));
    ws.SetClassWord(SharedBackgroundRed, s.BackgroundColor[0]);
    ws.SetClassWord(SharedBackgroundGreen, s.BackgroundColor[1]);
    ws.SetClassWord(SharedBackgroundBlue, s.BackgroundColor[2]);
    ReplaceClassBrush();
  } else {
    ws.SetClassWord(ExtraInstanceCount, ws.GetClassWord(ExtraInstanceCount) + 1);
    s.BackgroundColor[0] = ws.GetClassWord(SharedBackgroundRed);
    s.BackgroundColor[1] = ws.GetClassWord(SharedBackgroundGreen);
    s.BackgroundColor[2] = ws.GetClassWord(SharedBackgroundBlue);
    ReplaceClassBrush();  // this process's own copy of the class brush
    window_.RepaintAll();
  }
}

void InstanceSharing::ReplaceClassBrush() {
  host::WindowSystem& ws = window_.Windows();
  ws.DeleteObject(ws.GetClassWord(host::GCW_HBRBACKGROUND));
  host::HBRUSH brush = ws.CreateSolidBrush(MakeColor(window_.Settings().BackgroundColor));
  ws.SetClassWord(host::GCW_HBRBACKGROUND, static_cast<uint16_t>(brush));
}

void InstanceSharing::DestructionBookkeeping() {
  host::WindowSystem& ws = window_.Windows();
  uint16_t count = ws.GetClassWord(ExtraInstanceCount);
  if (count == 0) {
    ws.DeleteObject(ws.GetClassWord(host::GCW_HBRBACKGROUND));
  } else {
    ws.SetClassWord(ExtraInstanceCount, count - 1);
  }
}

}  // namespace kova::textwindow
