// The one-shot runner: a window system with no window behind it, the commands' output
// swapped for standard output before anything runs.
#include "extensions/one_shot.h"

#include <cstdlib>
#include <string>

#include "base/charset.h"
#include "commands/dispatch.h"
#include "extensions/batch.h"
#include "extensions/executor.h"
#include "extensions/extension_state.h"
#include "extensions/line_runner.h"
#include "extensions/parser.h"
#include "shell/startup.h"
#include "textwindow/output_sink.h"
#include "window/window_back_end.h"
#include "window/window_system.h"

namespace kova::extensions {
namespace {

// What EXIT (which ends the program from inside a command) must not lose.
shell::Shell* running = nullptr;
textwindow::HostFileSink* outSink = nullptr;
textwindow::HostFileSink* errSink = nullptr;

// The window of a run with none: no keys ever come, nothing is drawn. A wait for a key
// closes the window as the system menu would (a second one ends the run).
class NoWindowBackEnd final : public host::WindowBackEnd {
 public:
  explicit NoWindowBackEnd(host::WindowSystem& windows) : WindowBackEnd(windows) {
    windows.ResizeClient(80, 25);
    windows.SetFocus(true);
  }
  void PumpInput(bool block) override {
    if (!block) return;
    static bool closing = false;
    if (closing) std::exit(3);
    closing = true;
    Windows().PostMessage(host::WM_CLOSE);
  }
  void PictureChanged() override {}
  void WinHelp(const std::string&, unsigned) override {}
  void MessageBeep(unsigned) override {}
};

void FlushAtExit() {
  if (running != nullptr) running->Out().Flush();
  if (outSink != nullptr) outSink->Flush();
  if (errSink != nullptr) errSink->Flush();
}

}  // namespace

int RunOneShot(shell::ShellOptions options, const std::function<void(shell::Shell&)>& job) {
  host::WindowSystem windows;
  NoWindowBackEnd noWindow(windows);
  shell::Shell sh(windows, options);
  shell::PrepareShell(sh);
  textwindow::HostFileSink out(1);
  textwindow::HostFileSink err(2);
  ExtensionState& st = StateOf(sh);
  st.oneShot = true;
  sh.scripted = true;
  st.errors = &err;
  st.outputIsWindow = false;
  running = &sh;
  outSink = &out;
  errSink = &err;
  static const bool registered = (std::atexit(FlushAtExit), true);
  (void)registered;
  sh.Out().SetSink(out);
  job(sh);
  sh.Out().Flush();
  out.Flush();
  err.Flush();
  running = nullptr;
  outSink = errSink = nullptr;
  return sh.lastStatus & 0xFF;
}

int RunOneShotLine(shell::ShellOptions options, std::string_view utf8Line) {
  const std::string line = Utf8ToCp1252Replacing(utf8Line);
  return RunOneShot(std::move(options), [&line](shell::Shell& sh) {
    if (sh.settings.Extensions) {
      // IF, FOR and blocks as at the prompt.
      if (!RunPromptStatement(sh, line)) RunLine(sh, line);
      return;
    }
    if (line.size() > MaxExpandedLine) {
      WriteError(sh, LineTooLong);
      sh.lastStatus = 1;
      return;
    }
    FillLine(sh, line);
    commands::DispatchCommand(sh);
  });
}

}  // namespace kova::extensions
