// kova: the shell in the terminal it is started from, or in a desktop window of its own
// (`kova --window`, or started with no terminal while a display is there, as a desktop
// launcher starts it). Its settings file lies beside the executable either way; the
// other arguments it answers are --extensions (Extensions on for this run), /C LINE or
// -c LINE (one command line run with no window, its output on stdout), FILE.BAT ARGS (one
// batch file run so), --help and --version, and it ignores any other.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "extensions/batch.h"
#include "extensions/line_runner.h"
#include "extensions/one_shot.h"
#include "programs/program_index.h"
#include "services/environment.h"
#include "services/instance_registry.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "window/terminal/terminal_back_end.h"
#ifdef KOVA_DESKTOP_WINDOW
#include "window/gtk/window_module.h"
#endif

using namespace kova;

namespace {

constexpr const char* Usage =
    "Usage: kova [--window] [--extensions] [--help | --version]\n"
    "       kova [--extensions] /C LINE   (also -c LINE)\n"
    "       kova FILE.BAT [ARGS]\n"
    "A DOS-style command shell in a text window of its own, run in this terminal, or in\n"
    "a desktop window with --window (or when started with no terminal on a desktop).\n"
    "--extensions turns on the added command language for this run. /C runs one\n"
    "command line with no window: its output on stdout, exit status the last status;\n"
    "FILE.BAT runs one batch file so, with its arguments as %1 to %9.\n"
    "Its settings are the file beside the executable named after it up to its first\n"
    "full stop, with the extension .ini (see kova(1)). Type HELP in the shell for help,\n"
    "EXIT to leave.\n";

// --help and --version answer on stdout and end the program before the terminal is
// touched; -1 means the shell is to run.
int AnswerArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", shell::VersionLine);
      return 0;
    }
  }
  return -1;
}

#ifdef KOVA_DESKTOP_WINDOW
// The desktop window is a module loaded only when a window is asked for: beside the
// executable in the build tree, in the library directory of an installed copy. nullptr
// when it is missing or no display opens; `why` says which.
std::unique_ptr<host::WindowBackEnd> OpenDesktopWindow(host::WindowSystem& windows,
                                                       const host::GtkOptions& options,
                                                       std::string& why) {
  std::string exe = host::RunningExecutablePath();
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  why = "the desktop window module is missing";
  for (const std::string& place : {dir, dir + KOVA_WINDOW_MODULE_DIR "/"}) {
    std::string path = place + host::DesktopWindowModuleName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) continue;  // kept open for the whole run: the back end's code lives there
    auto open =
        reinterpret_cast<host::OpenDesktopWindowFn>(dlsym(module, host::OpenDesktopWindowSymbol));
    if (!open) continue;
    why = "no display could be opened";
    return std::unique_ptr<host::WindowBackEnd>(open(windows, options));
  }
  return nullptr;
}
#endif

// /C LINE or -c LINE: the words after it, joined by blanks, are the line. nullopt when
// the arguments ask for no one-shot run.
std::optional<std::string> OneShotLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "/C") != 0 && std::strcmp(argv[i], "/c") != 0 &&
        std::strcmp(argv[i], "-c") != 0) {
      continue;
    }
    std::string line;
    for (int j = i + 1; j < argc; ++j) {
      if (j > i + 1) line += ' ';
      line += argv[j];
    }
    return line;
  }
  return std::nullopt;
}

// kova FILE.BAT ARGS: the first argument that is no option of kova's own, when it names a
// .BAT file; its index, or 0.
int OneShotBatch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--extensions") continue;
    if (a.starts_with("-")) return 0;
    if (a.size() > 4 && SameIgnoringAsciiCase(a.substr(a.size() - 4), ".bat")) return i;
    return 0;
  }
  return 0;
}

shell::ShellOptions OneShotOptions() {
  shell::ShellOptions options;
  options.exeHostPath = host::RunningExecutablePath();
  options.integrityPath = options.exeHostPath;
  options.hostWorkingDir = host::WorkingDirectory();
  options.programIndex = host::ProgramIndexPath();
  return options;
}

// A batch file is written in the batch language, so it runs with it whatever the
// settings say; a file that needs nothing of the language runs as it would without.
int RunOneShotBatch(int argc, char** argv, int at) {
  shell::ShellOptions options = OneShotOptions();
  options.extensions = true;
  std::vector<std::string> args(argv + at + 1, argv + argc);
  const std::string file = argv[at];
  return extensions::RunOneShot(
      options, [&](shell::Shell& sh) { extensions::RunOneShotBatch(sh, file, args); });
}

int RunOneShot(int argc, char** argv, const std::string& line) {
  shell::ShellOptions options;
  options.exeHostPath = host::RunningExecutablePath();
  options.integrityPath = options.exeHostPath;
  options.hostWorkingDir = host::WorkingDirectory();
  options.programIndex = host::ProgramIndexPath();
  for (int i = 1; i < argc && std::strcmp(argv[i], "/C") != 0 && std::strcmp(argv[i], "/c") != 0 &&
                  std::strcmp(argv[i], "-c") != 0;
       ++i) {
    if (std::strcmp(argv[i], "--extensions") == 0) options.extensions = true;
  }
  return extensions::RunOneShotLine(options, line);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<std::string> line = OneShotLine(argc, argv)) {
    return RunOneShot(argc, argv, *line);
  }
  if (int at = OneShotBatch(argc, argv); at > 0) return RunOneShotBatch(argc, argv, at);
  if (int status = AnswerArguments(argc, argv); status >= 0) return status;
  bool windowAsked = false;
  bool extensions = false;
  std::string probeFile;  // tests of the desktop window read its picture here
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) windowAsked = true;
    if (std::strcmp(argv[i], "--extensions") == 0) extensions = true;
    if (std::strcmp(argv[i], "--probe") == 0 && i + 1 < argc) probeFile = argv[++i];
  }
  host::WindowSystem windows;
  std::unique_ptr<host::WindowBackEnd> backEnd;
  shell::Shell* started = nullptr;
  bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (windowAsked || (!isatty(STDIN_FILENO) && display)) {
    std::string why = "this copy was built without the desktop window";
#ifdef KOVA_DESKTOP_WINDOW
    host::GtkOptions gtk;
    gtk.settingsFile = [&started] { return started ? started->settingsHostPath : ""; };
    gtk.probeFile = probeFile;
    gtk.textColour = [&started] {
      return started ? host::RGB(started->settings.TextColor[0], started->settings.TextColor[1],
                                 started->settings.TextColor[2])
                     : host::RGB(192, 192, 192);
    };
    backEnd = OpenDesktopWindow(windows, gtk, why);
#endif
    if (!backEnd && windowAsked) {
      std::fprintf(stderr, "kova: cannot open a window: %s\n", why.c_str());
      return 1;
    }
  }
  if (!backEnd) {
    if (std::string why = host::TerminalBackEnd::CannotRunHere(); !why.empty()) {
      std::fprintf(stderr, "kova: %s\n", why.c_str());
      return 1;
    }
    backEnd = std::make_unique<host::TerminalBackEnd>(windows);
  }
  shell::ShellOptions options;
  options.exeHostPath = host::RunningExecutablePath();
  options.integrityPath = options.exeHostPath;
  options.hostWorkingDir = host::WorkingDirectory();
  options.programIndex = host::ProgramIndexPath();
  options.extensions = extensions;
  options.beforeFirstPrompt = extensions::RunStartFile;
  // Copies of this executable share their class words through the per-user registry.
  host::InstanceRegistry registry(options.registryDir, options.exeHostPath);
  options.firstCopy = registry.Join();
  windows.SetClassWordStore(&registry);
  shell::Shell sh(windows, options);
  started = &sh;
  shell::StartShell(sh, extensions::DispatchLine);
}
