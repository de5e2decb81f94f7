// DIR: lists the entries of a directory or pattern under a volume and directory header,
// one line each, and ends with the count and the drive's free space. With Extensions on,
// its switches are dir_switches.cpp's.
#include <string>

#include "commands/commands.h"
#include "commands/files/dir_lines.h"
#include "commands/files/dir_switches.h"
#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "shell/shell.h"

namespace kova::commands {

int DirCommand(Shell& sh) {
  if (sh.settings.Extensions) return DirWithSwitches(sh);
  dos::Dos& dos = *sh.dos;
  const std::string pattern =
      sh.line.ArgCount < 2 ? dos.DosExpandPath("*.*") : ExpandSearchPath(dos, sh.Arg(2));
  if (!WriteDirHeader(sh, pattern)) return 1;

  auto& out = sh.Out();
  int64_t count = 0;
  std::string line;
  line.reserve(48);
  // The lines show a file's name, size and time, never its attributes.
  dos.DosFindFirst(pattern, DirSearchMask, sh.search, dos::Lookahead::No, nullptr,
                   dos::Detail::FileSizesAndTimes);
  while (dos.LastDosError() == dos::DosOk) {
    if (StopRequested(sh)) break;
    ++count;
    line.clear();
    AppendEntryLine(line, sh.search);
    line.append("\r\n");  // one write for the whole line
    out.Write(line);
    dos.DosFindNext(sh.search);
  }
  // A directory that could not be read is not shown as an empty one: no count follows.
  if (dos.LastDosError() == dos::DosAccessDenied) {
    out.Write(AccessDeniedMessage).EndLine();
    return 1;
  }
  WriteDirClosingLine(sh, count, pattern);
  return sh.stopped ? 1 : 0;
}

}  // namespace kova::commands
