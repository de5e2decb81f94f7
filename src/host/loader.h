// The program loader, the host's stand-in for WinExec: splits a command line, finds the
// program on the host and starts it directly (never through a shell), with a result in the
// Windows codes. Building the command line (associations, .exe) is the launcher's job.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::host {

// WinExec results below 33 that the loader gives.
constexpr unsigned ExecOutOfMemory = 0;
constexpr unsigned ExecFileNotFound = 2;
constexpr unsigned ExecPathNotFound = 3;
constexpr unsigned ExecAccessDenied = 5;
constexpr unsigned ExecInvalidFormat = 11;

struct LaunchContext {
  // A DOS path (cp1252) as a host path through the drive map; nothing when on no drive.
  std::function<std::optional<std::string>(std::string_view)> toHost;
  std::string hostCwd;                        // the shell's current directory on the host
  std::vector<std::string> pathDirs;          // PATH as host directories, in order
  bool wait = false;                          // run in the foreground and wait for it
  std::function<void()> beforeRun, afterRun;  // hand the terminal over and take it back
};

// Splits a command line into words at blanks; double quotes group blanks into a word and
// are dropped (a quote left open runs to the end of the line; "" is an empty word).
std::vector<std::string> SplitCommandWords(std::string_view commandLine);

// The host path of the program a word (cp1252) names, or the WinExec failure code
// (2 or 3). A word with a directory part (a backslash, slash or colon) goes through
// toHost; without one, hostCwd and then each of pathDirs is searched. Names match without
// regard to ASCII case, NAME.EXE also matches a host file NAME, and directories are
// passed over. A directory named as the program gives 2: there is no such file.
struct ProgramLookup {
  std::optional<std::string> path;
  unsigned failure = ExecFileNotFound;
};
ProgramLookup FindProgram(std::string_view word, const LaunchContext& ctx);

// Starts the program the command line (cp1252) names, with the remaining words as its
// arguments (drive-qualified ones, X:\... or X:..., turned into host paths; all in UTF-8),
// in ctx.hostCwd. Gives 0, 2, 3, 5 or 11 on failure (codes above), and on success the
// process id, plus 32 when it is 32 or less so that it always reads as success.
// Without ctx.wait the program is detached: its own session, /dev/null for its standard
// streams, and never the shell's child, so it leaves no zombie; the call returns at once.
// With ctx.wait, beforeRun is called, the program gets the shell's standard streams, the
// shell waits for it to end (ignoring the terminal's interrupt keys meanwhile), then
// afterRun is called.
unsigned WinExec(std::string_view commandLine, const LaunchContext& ctx);

}  // namespace kova::host
