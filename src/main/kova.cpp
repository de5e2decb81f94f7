// kova: the shell in the terminal it is started from, or in a desktop window of its own
// (`kova --window`, or started with no terminal while a display is there, as a desktop
// launcher starts it). Its settings file lies beside the executable either way.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/environment.h"
#include "host/instance_registry.h"
#include "host/terminal/terminal_back_end.h"
#include "shell/shell.h"
#include "shell/startup.h"
#ifdef KOVA_DESKTOP_WINDOW
#include "host/gtk/gtk_back_end.h"
#endif

using namespace kova;

int main(int argc, char** argv) {
  bool windowAsked = false;
  std::string probeFile;  // tests of the desktop window read its picture here
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--window") windowAsked = true;
    if (a == "--probe" && i + 1 < argc) probeFile = argv[++i];
  }
  shell::ShellOptions options;
  options.exeHostPath = host::RunningExecutablePath();
  options.integrityPath = options.exeHostPath;
  options.hostWorkingDir = host::WorkingDirectory();
  host::WindowSystem windows;
  std::unique_ptr<host::WindowBackEnd> backEnd;
  shell::Shell* started = nullptr;
  bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (windowAsked || (!isatty(STDIN_FILENO) && display)) {
#ifdef KOVA_DESKTOP_WINDOW
    if (host::GtkBackEnd::OpenDisplay()) {
      host::GtkOptions gtk;
      gtk.settingsFile = [&started] { return started ? started->settingsHostPath : ""; };
      gtk.probeFile = probeFile;
      backEnd = std::make_unique<host::GtkBackEnd>(windows, gtk);
    }
#endif
    if (!backEnd && windowAsked) {
      std::fprintf(stderr, "kova: cannot open a window: no display could be opened\n");
      return 1;
    }
  }
  if (!backEnd) backEnd = std::make_unique<host::TerminalBackEnd>(windows);
  // Copies of this executable share their class words through the per-user registry.
  host::InstanceRegistry registry(options.registryDir, options.exeHostPath);
  options.firstCopy = registry.Join();
  windows.SetClassWordStore(&registry);
  shell::Shell sh(windows, options);
  started = &sh;
  shell::StartShell(sh);
}
