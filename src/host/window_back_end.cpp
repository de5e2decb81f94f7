// What every back end shares: attaching to its window system, the metrics of a character
// display, reports on stderr, and driving a foreground program with nothing to show.
#include "host/window_back_end.h"

#include <cstdio>

#include "host/program_run.h"
#include "host/window_system.h"

namespace kova::host {

WindowBackEnd::WindowBackEnd(WindowSystem& windows) : windows_(windows) {
  windows_.AttachBackEnd(this);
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
