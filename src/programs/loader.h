// The program loader, the host's stand-in for WinExec: splits a command line, finds the
// program on the host and starts it directly (never through a shell) on a pty of its own,
// with a result in the Windows codes. Building the command line (associations, .exe) is the
// launcher's job.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/pty_process.h"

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
  std::string hostCwd;                // the shell's current directory on the host
  std::vector<std::string> pathDirs;  // PATH as host directories, in order
  std::string programIndex;           // the program index file; empty for none
  int columns = 80, rows = 25;        // the size of the program's terminal
};

// Splits a command line into words at blanks; double quotes group blanks into a word and
// are dropped (a quote left open runs to the end of the line; "" is an empty word).
std::vector<std::string> SplitCommandWords(std::string_view commandLine);
// The loader's code for a host error that kept a program from starting (not found, path
// not found, invalid format, out of memory, access denied).
unsigned ExecCodeOfErrno(int error);

// The host path of the program a word (cp1252) names, or the WinExec failure code
// (2 or 3). A word with a directory part (a backslash, slash or colon) goes through
// toHost; without one, hostCwd and then each of pathDirs is searched. Names match without
// regard to ASCII case, NAME.EXE also matches a host file NAME, and directories are
// passed over. A directory named as the program gives 2: there is no such file.
struct ProgramLookup {
  std::optional<std::string> path;
  unsigned failure = ExecFileNotFound;
};
// Directories already known (kept from an earlier search, or recorded in ctx's program
// index with their present stamp) are answered without being read.
ProgramLookup FindProgram(std::string_view word, const LaunchContext& ctx);
// The host path of the entry name (UTF-8, no directory part) stands for in the first of
// dirs that has one, by the program search's rules (ASCII case ignored, the exact name
// before its twins, directories passed over), answered from the same kept listings and
// program index: for other files looked for along PATH.
std::optional<std::string> FindOnPath(std::string_view name, const std::vector<std::string>& dirs,
                                      const std::string& programIndex);
// Writes what the searches since the last call read into ctx's program index: for after
// the program started, off its start's path.
void SaveProgramIndex(const LaunchContext& ctx);

// What WinExec gives: its result code and, when the program started, the program.
struct ExecResult {
  unsigned code = ExecFileNotFound;
  std::unique_ptr<PtyProcess> program;  // running on its own pty; nothing on failure
  std::string name;                     // the program's host file name (UTF-8)
};

// Starts the program the command line (cp1252) names, with the remaining words as its
// arguments (drive-qualified ones, X:\... or X:..., turned into host paths; all in UTF-8),
// in ctx.hostCwd, directly (never through a shell), on a new pty of ctx's size whose
// session it leads. The code is 0, 2, 3, 5 or 11 on failure (codes above), and on success
// the process id, plus 32 when it is 32 or less so that it always reads as success. The
// caller runs the started program to its end (ProgramRun).
ExecResult WinExec(std::string_view commandLine, const LaunchContext& ctx);

}  // namespace kova::host
