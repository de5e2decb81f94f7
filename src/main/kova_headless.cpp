// kova-headless: the whole shell on the headless front end, for tests and benchmarks.
// The requests come on standard input and the replies go to standard output (see
// window/headless/headless_back_end.h). Options say where the shell pretends to live:
//   --exe PATH     the executable's path (its settings file lies beside it)
//   --cwd DIR      the host working directory (picks the current drive)
//   --size WxH     the client area in cells (default 80x25)
//   --clock "YYYY-MM-DD HH:MM:SS.hh"   a clock that stands still
//   --registry DIR share the class words with the copies registered in DIR (without
//                  it the copy runs alone, unshared)
//   --extensions   Extensions on for this run
//   --program-index FILE   the program index kept in FILE ("" for none; without it the
//                  user's, as kova keeps it)
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/charset.h"
#include "extensions/batch.h"
#include "extensions/line_runner.h"
#include "programs/program_index.h"
#include "services/environment.h"
#include "services/instance_registry.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "window/headless/headless_back_end.h"

using namespace kova;

namespace {

std::string ScreenRows(const shell::Shell& sh) {
  std::string out;
  const textwindow::CharScreen& s = sh.window.Screen();
  if (!s.Allocated()) return out;
  for (int r = 0; r < s.Height(); ++r) {
    std::string_view row(reinterpret_cast<const char*>(s.RowAt(0, r)), s.Width());
    out += "|" + Cp1252ToUtf8(TrimTrailingSpaces(row)) + "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  shell::ShellOptions options;
  options.exeHostPath = host::RunningExecutablePath();
  options.hostWorkingDir = host::WorkingDirectory();
  options.programIndex = host::ProgramIndexPath();
  int width = 80, height = 25;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string next = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--exe" && i + 1 < argc) {
      options.exeHostPath = next, ++i;
    } else if (a == "--cwd" && i + 1 < argc) {
      options.hostWorkingDir = next, ++i;
    } else if (a == "--size" && i + 1 < argc) {
      std::sscanf(next.c_str(), "%dx%d", &width, &height), ++i;
    } else if (a == "--clock" && i + 1 < argc) {
      dos::FileDateTime t;
      unsigned y, mo, d, h, mi, s, hs = 0;
      if (std::sscanf(next.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &hs) >= 6) {
        t.Year = y, t.Month = mo, t.Day = d, t.Hour = h, t.Minute = mi, t.Second = s;
        options.frozenClock = t;
        options.frozenHundredths = static_cast<int>(hs);
      }
      ++i;
    } else if (a == "--registry" && i + 1 < argc) {
      options.registryDir = next, ++i;
    } else if (a == "--program-index" && i + 1 < argc) {
      options.programIndex = next, ++i;
    } else if (a == "--extensions") {
      options.extensions = true;
    } else {
      std::fprintf(stderr, "kova-headless: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  options.integrityPath = host::RunningExecutablePath();
  options.beforeFirstPrompt = extensions::RunStartFile;
  host::WindowSystem windows;
  host::HeadlessBackEnd headless(windows, 0, 1, width, height);
  std::optional<host::InstanceRegistry> registry;
  if (!options.registryDir.empty()) {
    registry.emplace(options.registryDir);
    options.firstCopy = registry->Join();
    windows.SetClassWordStore(&*registry);
  }
  shell::Shell sh(windows, options);
  headless.SetQueryHandler([&sh](const std::string& q, std::string& out) {
    if (q == "screen") {
      out += ScreenRows(sh);
    } else if (q == "cursor") {
      const auto& s = sh.window.Screen();
      out += std::to_string(s.CursorCol()) + " " + std::to_string(s.CursorRow()) + " " +
             std::to_string(s.ViewCol()) + " " + std::to_string(s.ViewRow()) + " " +
             std::to_string(s.RingTop()) + "\n";
    } else if (q == "keys") {
      out += std::to_string(sh.console.KeyQueueCount()) + "\n";
    } else if (q == "settings") {
      for (const shell::Setting& s : shell::SettingsTable) {
        if (!shell::SettingShown(sh.settings, s)) continue;
        out += std::string(s.key) + "=" + Cp1252ToUtf8(shell::SettingText(sh.settings, s)) + "\n";
      }
    } else if (q == "history") {
      for (const auto& slot : sh.history.HistoryRing) out += "|" + Cp1252ToUtf8(slot) + "\n";
    } else if (q == "words") {
      out += std::to_string(sh.line.ArgCount) + "\n";
      for (int i = 1; i <= sh.line.ArgCount; ++i) out += "|" + std::string(sh.Arg(i)) + "\n";
      out += "raw|" + std::string(sh.line.RawLine) + "\n";
    } else if (q == "status") {
      out += std::to_string(sh.lastStatus) + "\n";
    } else if (q == "cwd") {
      out += Cp1252ToUtf8(sh.dos ? sh.dos->DosGetCurDir(0) : std::string()) + "\n";
    }
  });
  shell::StartShell(sh, extensions::DispatchLine);
}
