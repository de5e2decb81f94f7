// DEL (ERASE) deletes the plain files that match each argument, without asking; REN
// (RENAME) renames the files that match its source to names made from its target, and
// with /d directories as well.
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/files/del_switches.h"
#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "commands/switches.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr uint8_t PlainFileMask = dos::AttrReadOnly | dos::AttrArchive;
constexpr uint8_t WithDirectoriesMask = PlainFileMask | dos::AttrDirectory;
constexpr const char* Deleted = DeletedMessage;
constexpr const char* RenameFailed = "RENAME failed";

// A directory's own "." and ".." entries: their full names would stand for the
// directory itself (or its parent), which must never be renamed through them.
bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

}  // namespace

int DelCommand(Shell& sh) {
  if (sh.settings.Extensions) return DelWithSwitches(sh);
  auto& out = sh.Out();
  if (sh.line.ArgCount < 2) {
    out.Write(InvalidParameterCount).EndLine();
    return 1;
  }
  dos::Dos& dos = *sh.dos;
  int64_t count = 0;
  bool stopped = false;
  std::string line;
  for (int i = 2; i <= sh.line.ArgCount && !stopped; ++i) {
    if (StopRequested(sh)) break;
    // Not widened: a directory's name matches nothing, since directories are not searched.
    // Each file is only deleted once handed out, so the search may look ahead beside it.
    for (ArgumentSearch s(sh, sh.Arg(i), PlainFileMask, ArgumentSearch::Widen::No,
                          dos::Lookahead::Yes);
         s.Matched(); s.Next()) {
      if (StopRequested(sh)) {
        stopped = true;
        break;
      }
      // The line's text is made whole first: one write to the screen for it, not three.
      line.assign(s.Directory()).append(s.FoundName());
      if (dos.DosDeleteFile(line) == 0) {
        ++count;
        line.append(Deleted);
      } else {
        line.insert(0, 1, Bell).append(NotDeletedMessage);
      }
      out.Write(line).EndLine();
    }
  }
  out.Number(count, 9).Write(" File(s) deleted").EndLine();
  return FileStatus(sh);
}

int RenCommand(Shell& sh) {
  // /d is its one switch: with Extensions on, any other is refused before anything is done.
  if (sh.settings.Extensions && !KnownSwitches(sh, SplitSwitches(sh), "D")) return 1;
  auto& out = sh.Out();
  const int args = sh.line.ArgCount - 1;
  const bool withDirs = args == 3 && SameIgnoringAsciiCase(sh.Arg(4), "/d");
  if (args != 2 && !withDirs) {
    out.Write(InvalidParameterCount).EndLine();
    return 1;
  }
  dos::Dos& dos = *sh.dos;
  const std::string_view target = sh.Arg(3);

  int64_t count = 0;
  for (ArgumentSearch s(sh, sh.Arg(2), withDirs ? WithDirectoriesMask : PlainFileMask,
                        withDirs ? ArgumentSearch::Widen::No : ArgumentSearch::Widen::Directories);
       s.Matched(); s.Next()) {
    if (StopRequested(sh)) break;
    const std::string from = s.FullName();
    dos::KeptName kept;
    const std::string to = BuildTargetName(dos, target, s.FoundName(), nullptr, &kept);
    out.Write(from).Write(" -> ").Write(to).EndLine();
    if (!IsDotEntry(s.FoundName()) && dos.DosRenameFile(from, to, kept) == 0)
      ++count;
    else
      out.Write(Bell).Write(RenameFailed).EndLine();
  }
  if (!withDirs) out.Number(count, 9).Write(" File(s) renamed").EndLine();
  return FileStatus(sh);
}

}  // namespace kova::commands
