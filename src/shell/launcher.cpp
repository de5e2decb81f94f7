// The program launcher: turns the command word into a command line (".exe" added, or the
// association that WIN.INI keeps for the word's extension), hands it to the program
// loader and writes one line with the loader's outcome. Finding and starting the program
// on the host is the loader's job.
#include "shell/launcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "programs/loader.h"
#include "programs/program_run.h"
#include "services/profile.h"
#include "shell/messages.h"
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
    {3, InvalidDriveMessage},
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
// After a started program's own text, when it failed: "ls ended with exit code 2".
constexpr const char* EndedWithCode = " ended with exit code ";
constexpr const char* EndedBySignal = " ended by signal ";
// A program whose output found no memory, after its text: "Not enough memory to run cat".
constexpr const char* OutOfMemoryLine = "Not enough memory to run ";

}  // namespace

void WriteLaunchOutcome(Shell& shell, unsigned result) {
  for (const Outcome& o : OutcomeTable) {
    if (o.code == result) {
      shell.Out().Write(o.message).EndLine();
      return;
    }
  }
  shell.Out().Write(result > LastFailureCode ? Success : OtherFailure);
  shell.Out().Number(result).EndLine();
}

namespace {

// Appends text to the command text, dropping whatever passes its limit.
void AppendCut(std::string& command, std::string_view text) {
  size_t room = MaxCommandText - command.size();
  command.append(text.substr(0, room));
}

// The association for an extension (without its dot), in the shell's character set. The
// host keeps WIN.INI as UTF-8; a value that is not UTF-8 is taken byte for byte. Read
// whole and cut once converted: cut in bytes, it could end inside a character.
std::string Association(const Shell& shell, std::string_view key) {
  if (key.empty()) return {};
  std::string value = host::GetPrivateProfileString(ExtensionsSection, key, "", std::string::npos,
                                                    shell.winIniHostPath);
  std::string text = Utf8ToCp1252(value).value_or(value);
  if (text.size() > MaxCommandText) text.resize(MaxCommandText);
  return text;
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

// Starts the command line and writes the outcome line; a program that started is then
// run to its end with the display, and the text it left on its screen is written after
// the outcome, then a line when it failed or a signal ended it.
void RunLoader(Shell& shell, std::string_view commandLine) {
  host::LaunchContext ctx = LaunchContextOf(shell);
  host::CellSize size = shell.windows.ProgramDisplaySize();
  ctx.columns = std::max(1, size.columns);
  ctx.rows = std::max(1, size.rows);
  host::ExecResult started = host::WinExec(commandLine, ctx);
  WriteLaunchOutcome(shell, started.code);
  shell.lastStatus = started.code > LastFailureCode ? 0 : 1;  // until the program's own
  if (!started.program) return;

  // The window keeps ScreenHeight rows: more of the program's text could never show.
  size_t kept = static_cast<size_t>(std::max<int>(1, shell.settings.ScreenHeight));
  host::ProgramRun run(std::move(started.program), started.name, ctx.columns, ctx.rows, kept);
  shell.windows.RunProgram(run);
  for (const std::string& text : run.Text()) shell.Out().Write(text).EndLine();
  std::string name = Utf8ToCp1252Replacing(run.Name());
  if (run.OutOfMemory()) {
    // Ended by us for want of memory: that is why, whatever signal it took.
    shell.Out().Write(std::string(OutOfMemoryLine) + name).EndLine();
    return;
  }
  const host::ProgramEnd& end = run.End();
  shell.lastStatus = end.signalled ? 128 + end.code : end.code;
  if (!end.signalled && end.code == 0) return;
  if (end.signalled) {
    std::string why = Utf8ToCp1252Replacing(host::SignalDescription(end.code));
    shell.Out().Write(name + EndedBySignal).Number(static_cast<unsigned>(end.code));
    shell.Out().Write(" (" + why + ")").EndLine();
  } else {
    shell.Out().Write(name + EndedWithCode).Number(static_cast<unsigned>(end.code)).EndLine();
  }
}

}  // namespace

host::LaunchContext LaunchContextOf(Shell& shell) {
  host::LaunchContext ctx;
  dos::Dos* dos = shell.dos.get();
  ctx.toHost = [dos](std::string_view dosPath) { return dos->HostPath(dosPath); };
  ctx.hostCwd = dos->HostCurrentDir();
  ctx.pathDirs = HostPathDirs();
  ctx.programIndex = shell.options.programIndex;
  return ctx;
}

std::string LoaderCommandLine(Shell& shell, bool& announced) {
  CommandLineState& line = shell.line;
  dos::SplitPath parts = shell.dos->DosSplitPath(line.ArgumentList[1]);
  announced = false;
  std::string templ;
  if (parts.ext.empty()) {
    templ = DefaultTemplate;
  } else {
    templ = Association(shell, std::string_view(parts.ext).substr(1));
    // No association: the line goes to the loader exactly as typed, unannounced.
    if (templ.empty()) return line.RawLine;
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
  announced = true;
  return command;
}

void LaunchProgram(Shell& shell) {
  CommandLineState& line = shell.line;
  bool announced = false;
  std::string command = LoaderCommandLine(shell, announced);
  if (!announced) {
    RunLoader(shell, line.RawLine);
    return;
  }
  std::memcpy(line.RawLine, command.data(), command.size());
  line.RawLine[command.size()] = 0;
  shell.Out().Write(command).EndLine();
  RunLoader(shell, line.RawLine);
}

}  // namespace kova::shell
