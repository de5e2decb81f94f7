// The class words and brush that running copies share. Whether this copy is the first is
// told at start; each step that reads and writes several words holds the store's lock so
// another copy cannot come in between.
#include "textwindow/colors.h"

#include "textwindow/text_window.h"

namespace kova::textwindow {
namespace {

// Holds the shared words for the length of a scope (no lock for the local words).
class WordsHeld {
 public:
  explicit WordsHeld(host::WindowSystem& ws) : store_(ws.ClassWords()) {
    if (store_) store_->Lock();
  }
  ~WordsHeld() {
    if (store_) store_->Unlock();
  }
  WordsHeld(const WordsHeld&) = delete;
  WordsHeld& operator=(const WordsHeld&) = delete;
  host::ClassWordStore* Store() const { return store_; }

 private:
  host::ClassWordStore* store_;
};

void ReadSharedBackground(host::WindowSystem& ws, uint16_t rgb[3]) {
  rgb[0] = ws.GetClassWord(SharedBackgroundRed);
  rgb[1] = ws.GetClassWord(SharedBackgroundGreen);
  rgb[2] = ws.GetClassWord(SharedBackgroundBlue);
}

void WriteSharedBackground(host::WindowSystem& ws, const uint16_t rgb[3]) {
  ws.SetClassWord(SharedBackgroundRed, rgb[0]);
  ws.SetClassWord(SharedBackgroundGreen, rgb[1]);
  ws.SetClassWord(SharedBackgroundBlue, rgb[2]);
}

}  // namespace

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
  WordsHeld held(ws);
  if (firstCopy_) {
    ws.SetClassWord(ExtraInstanceCount, 0);
    host::HICON icon = ws.LoadIcon(s.IconName);
    ws.SetClassWord(host::GCW_HICON, static_cast<uint16_t>(icon));
    if (held.Store()) held.Store()->Set(host::ClassWordIcon, static_cast<uint16_t>(icon));
    WriteSharedBackground(ws, s.BackgroundColor);
    ReplaceClassBrush();
  } else {
    ws.SetClassWord(ExtraInstanceCount, ws.GetClassWord(ExtraInstanceCount) + 1);
    ReadSharedBackground(ws, s.BackgroundColor);
    // The class is this process's own here: it takes the first copy's icon and brush.
    if (held.Store()) ws.SetClassWord(host::GCW_HICON, held.Store()->Get(host::ClassWordIcon));
    ReplaceClassBrush();
    window_.RepaintAll();
  }
  started_ = true;
}

void InstanceSharing::ReplaceClassBrush() {
  host::WindowSystem& ws = window_.Windows();
  ws.DeleteObject(ws.GetClassWord(host::GCW_HBRBACKGROUND));
  host::HBRUSH brush = ws.CreateSolidBrush(MakeColor(window_.Settings().BackgroundColor));
  ws.SetClassWord(host::GCW_HBRBACKGROUND, static_cast<uint16_t>(brush));
}

bool InstanceSharing::SetSharedBackground(const uint16_t rgb[3]) {
  host::WindowSystem& ws = window_.Windows();
  WordsHeld held(ws);
  if (!RunsAlone()) return false;
  ShellSettings& s = window_.Settings();
  for (int i = 0; i < 3; ++i) s.BackgroundColor[i] = rgb[i];
  WriteSharedBackground(ws, s.BackgroundColor);
  ReplaceClassBrush();
  return true;
}

void InstanceSharing::FollowSharedBackground() {
  host::WindowSystem& ws = window_.Windows();
  host::ClassWordStore* store = ws.ClassWords();
  if (!started_ || !store || !store->MayHaveChanged()) return;
  uint16_t shared[3];
  {
    WordsHeld held(ws);
    ReadSharedBackground(ws, shared);
  }
  uint16_t* own = window_.Settings().BackgroundColor;
  if (shared[0] == own[0] && shared[1] == own[1] && shared[2] == own[2]) return;
  for (int i = 0; i < 3; ++i) own[i] = shared[i];
  ReplaceClassBrush();
  window_.RepaintAll();
}

void InstanceSharing::DestructionBookkeeping() {
  host::WindowSystem& ws = window_.Windows();
  WordsHeld held(ws);
  uint16_t count = ws.GetClassWord(ExtraInstanceCount);
  if (count == 0) {
    ws.DeleteObject(ws.GetClassWord(host::GCW_HBRBACKGROUND));
  } else {
    ws.SetClassWord(ExtraInstanceCount, count - 1);
  }
  if (held.Store()) held.Store()->CountOut();
}

}  // namespace kova::textwindow
