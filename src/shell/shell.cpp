// Building the shell's state: the window class is registered and the console bound to
// the window before anything else runs.
#include "shell/shell.h"

#include "shell/kept_history.h"

namespace kova::shell {

Shell::Shell(host::WindowSystem& ws, ShellOptions opts)
    : windows(ws),
      options(std::move(opts)),
      window(ws, settings),
      console(window, ws, settings),
      sharing(std::make_unique<textwindow::InstanceSharing>(window, options.firstCopy)) {
  window.SetEvents(this);
  window.RegisterWindowClass();
  line.ArgumentList[1] = line.CommandLine;
}

Shell::~Shell() = default;

int Shell::DispatchTo(textwindow::OutputSink& sink, void (*dispatch)(Shell&)) {
  textwindow::OutputSink& before = Out().Sink();
  Out().SetSink(sink);
  dispatch(*this);
  Out().SetSink(before);
  return lastStatus;
}

std::string_view Shell::Arg(int i) const {
  if (i < 1 || i > line.ArgCount || line.ArgumentList[i] == nullptr) return {};
  return line.ArgumentList[i];
}

}  // namespace kova::shell
