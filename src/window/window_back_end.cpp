// What every back end shares: attaching to its window system, the metrics of a character
// display, reports on stderr, and driving a foreground program with nothing to show.
#include "window/window_back_end.h"

#include <cstdio>

#include "programs/program_run.h"
#include "window/window_system.h"

namespace kova::host {
namespace {

// Kept out of the window system's own file, where the compiler would guess every call
// goes here and widen the busy paths with that guess.
class QuietBackEnd : public WindowBackEnd {
 public:
  explicit QuietBackEnd(WindowSystem& windows) : WindowBackEnd(windows) {}
  void PumpInput(bool) override {}
  void PictureChanged() override {}
  void WinHelp(const std::string&, unsigned) override {}
  void MessageBeep(unsigned) override {}
};

}  // namespace

std::unique_ptr<WindowBackEnd> MakeQuietBackEnd(WindowSystem& windows) {
  return std::make_unique<QuietBackEnd>(windows);
}

WindowBackEnd::WindowBackEnd(WindowSystem& windows, DrawNews news)
    : windows_(windows), news_(news) {
  windows_.AttachBackEnd(this);
}

void WindowBackEnd::WantDrawNews(bool yes) {
  news_ = yes ? DrawNews::Yes : DrawNews::No;
  windows_.FollowDrawNews(this);
}

WindowBackEnd::~WindowBackEnd() {
  windows_.DetachBackEnd(this);
}

int WindowBackEnd::SystemMetric(int index) const {
  switch (index) {
    case SM_CXSCREEN:
      return 500;
    case SM_CYSCREEN:
      return 200;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 1;
    default:
      return 0;
  }
}

void WindowBackEnd::MessageBox(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

CellSize WindowBackEnd::ProgramDisplaySize() const {
  return CellSize{windows_.ClientColumns(), windows_.ClientRows()};
}

void WindowBackEnd::RunForeground(ProgramRun& run) {
  while (!run.Ended()) run.Wait(nullptr, 0, -1);
}

}  // namespace kova::host
