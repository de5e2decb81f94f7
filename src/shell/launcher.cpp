// The program launcher: turns the command word into a command line (".exe" added, or the
// association that WIN.INI keeps for the word's extension), hands it to the program
// loader and writes one line with the loader's outcome. Finding and starting the program
// on the host is the loader's job.
#include "shell/launcher.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "host/loader.h"
#include "host/profile.h"
#include "shell/shell.h"

namespace kova::shell {
namespace {

constexpr size_t MaxCommandText = 255;  // the command text lives in a 256-byte buffer
constexpr const char* DefaultTemplate = "^.exe";
constexpr const char* ExtensionsSection = "Extensions";

// What the loader's failure codes mean to the user. Codes missing here, up to 32, are
// reported with their number.
struct Outcome {
  unsigned code;
  const char* message;
};
constexpr Outcome OutcomeTable[] = {
    {0, "Not enough memory to run"},
    {2, "Bad command or file name"},
    {3, "Invalid drive specification"},
    {10, "Incorrect Windows version"},
    {11, "Invalid .EXE file"},
    {12, "OS/2 application"},
    {13, "DOS 4.0 application"},
    {14, "Unknown .EXE type"},
    {15, "Can not load a real mode application in protected mode"},
    {16, "Can not load a second instance of an .EXE containing multiple writeable data segments"},
    {18, "Can not load a protected mode application in real mode"},
};
constexpr unsigned LastFailureCode = 32;
constexpr const char* OtherFailure = "WinExec unsuccessful, Return Code = ";
constexpr const char* Success = "WinExec successful, Return Code = ";

void WriteOutcome(Shell& shell, unsigned result) {
  for (const Outcome& o : OutcomeTable) {
    if (o.code == result) {
      shell.Out().Write(o.message).EndLine();
      return;
    }
  }
  shell.Out().Write(result > LastFailureCode ? Success : OtherFailure);
  shell.Out().Number(result).EndLine();
}

// Appends text to the command text, dropping whatever passes its limit.
void AppendCut(std::string& command, std::string_view text) {
  size_t room = MaxCommandText - command.size();
  command.append(text.substr(0, room));
}

// The association for an extension (without its dot), in the shell's character set. The
// host keeps WIN.INI as UTF-8; a value that is not UTF-8 is taken byte for byte.
std::string Association(const Shell& shell, std::string_view key) {
  if (key.empty()) return {};
  std::string value = host::GetPrivateProfileString(ExtensionsSection, key, "", MaxCommandText + 1,
                                                    shell.winIniHostPath);
  if (std::optional<std::string> cp = Utf8ToCp1252(value)) return *cp;
  return value;
}

// The directories of the host PATH, in order.
std::vector<std::string> HostPathDirs() {
  std::vector<std::string> dirs;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return dirs;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) dirs.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

unsigned RunLoader(Shell& shell, std::string_view commandLine) {
  host::LaunchContext ctx;
  dos::Dos* dos = shell.dos.get();
  ctx.toHost = [dos](std::string_view dosPath) { return dos->HostPath(dosPath); };
  ctx.hostCwd = dos->HostCurrentDir();
  ctx.pathDirs = HostPathDirs();
  host::WindowSystem& windows = shell.windows;
  ctx.wait = windows.RunsProgramsInForeground();
  if (ctx.wait) {
    // The program has the terminal while it runs; the shell's screen comes back after.
    ctx.beforeRun = [&windows] { windows.SuspendDisplay(); };
    ctx.afterRun = [&windows] { windows.ResumeDisplay(); };
  }
  return host::WinExec(commandLine, ctx);
}

}  // namespace

void LaunchProgram(Shell& shell) {
  CommandLineState& line = shell.line;
  dos::SplitPath parts = shell.dos->DosSplitPath(line.ArgumentList[1]);

  std::string templ;
  if (parts.ext.empty()) {
    templ = DefaultTemplate;
  } else {
    templ = Association(shell, std::string_view(parts.ext).substr(1));
    if (templ.empty()) {
      // No association: the line goes to the loader exactly as typed, unannounced.
      WriteOutcome(shell, RunLoader(shell, line.RawLine));
      return;
    }
  }

  std::string command;
  const std::string path = parts.dir + parts.name;
  for (char c : templ) {
    if (c == '^') {
      AppendCut(command, path);
    } else {
      AppendCut(command, std::string_view(&c, 1));
    }
  }
  if (line.ArgCount > 1) {
    if (const char* space = std::strchr(line.RawLine, ' ')) AppendCut(command, space);
  }

  std::memcpy(line.RawLine, command.data(), command.size());
  line.RawLine[command.size()] = 0;
  shell.Out().Write(command).EndLine();
  WriteOutcome(shell, RunLoader(shell, line.RawLine));
}

}  // namespace kova::shell
