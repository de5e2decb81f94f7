// Programs started without a pty, straight onto descriptors the caller gives (files, pipes
// between the stages of a pipeline, the shell's own standard streams). Found as the loader
// finds them, started with posix_spawn (never through a shell); the caller waits.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "programs/loader.h"
#include "programs/pty_process.h"

namespace kova::host {

struct DirectStart {
  unsigned code = ExecFileNotFound;  // the loader's result code (above 32: started)
  pid_t pid = -1;
  std::string name;  // the program's host file name (UTF-8)
};

// Starts the command line (cp1252) as WinExec would, with `in`, `out` and `err` as its
// standard input, output and error, in process group `group` (0: a new group led by the
// program). Drive-qualified words become host paths; the others go as typed. No
// descriptor of ours but those three reaches the program.
DirectStart StartDirect(std::string_view commandLine, const LaunchContext& ctx, int in, int out,
                        int err, pid_t group);

// Reaps the program, waiting for its end: its exit status or the signal that ended it.
ProgramEnd WaitDirect(pid_t pid);
// The same without waiting: true (and the end filled) once it has ended.
bool CheckDirect(pid_t pid, ProgramEnd& end);
// Whether it has ended, leaving it unreaped (waiting for it when `wait`): while it is,
// its process id, and the id of the group it leads, stay taken, so a signal to that
// group can reach no one else.
bool EndedUnreaped(pid_t pid, bool wait);

}  // namespace kova::host
