// CD in its forms, CDD, MD, RD and the drive switch: the commands that show and change the
// current drive and directories and that make and remove directories. Every change goes
// through the DOS services; the commands keep no state of their own.
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "commands/messages.h"
#include "commands/system/drive_switch.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr const char* InvalidDirectory = "Invalid directory";
constexpr const char* UnableToCreate = "Unable to create directory";
constexpr const char* RemoveFailedFirst = "Invalid path, not directory,";
constexpr const char* RemoveFailedSecond = "or directory not empty";

// A word that is exactly one character and a colon.
bool IsBareDrive(std::string_view word) {
  return word.size() == 2 && word[1] == ':';
}

// A word whose second character is a colon names a drive.
bool NamesDrive(std::string_view word) {
  return word.size() >= 2 && word[1] == ':';
}

// Writes the current directory of the drive a bare drive word names. A character that is
// no drive letter names no drive, so it shows as an absent drive does: its root form.
void WriteDriveDirectory(Shell& sh, std::string_view word) {
  char letter = UpperAscii(word[0]);
  if (letter >= 'A' && letter <= 'Z') {
    sh.Out().Write(sh.dos->DosGetCurDir(static_cast<uint8_t>(letter - 64))).EndLine();
  } else {
    sh.Out().Write(letter).Write(":\\").EndLine();
  }
}

// The commands that take exactly one argument answer anything else with this.
bool HasOneArgument(Shell& sh) {
  if (sh.line.ArgCount == 2) return true;
  sh.Out().Write(InvalidParameterCount).EndLine();
  return false;
}

}  // namespace

int CdCommand(Shell& sh) {
  if (sh.line.ArgCount == 1) {
    sh.Out().Write(sh.CurrentDirectory).EndLine();
    return 0;
  }
  if (sh.line.ArgCount > 2) {
    sh.Out().Write(InvalidParameterCount).EndLine();
    return 1;
  }
  std::string_view arg = sh.Arg(2);
  if (IsBareDrive(arg)) {
    WriteDriveDirectory(sh, arg);
    return 0;
  }
  sh.dos->DosSetCurDir(arg);
  const int status = sh.dos->LastDosError() != dos::DosOk ? 1 : 0;
  if (status != 0) sh.Out().Write(InvalidDirectory).EndLine();
  // CD never changes the current drive: a change on another drive selected it, so the
  // previous drive is made current again with the directory it had.
  if (NamesDrive(arg) && !sh.CurrentDirectory.empty() &&
      UpperAscii(arg[0]) != sh.CurrentDirectory[0]) {
    sh.dos->DosSetCurDir(sh.CurrentDirectory);
  }
  return status;
}

// The one-word forms are silent, even when the change fails; the status still tells.
int CdRootCommand(Shell& sh) {
  return sh.dos->DosSetCurDir("\\") ? 0 : 1;
}

int CdParentCommand(Shell& sh) {
  return sh.dos->DosSetCurDir("..") ? 0 : 1;
}

int CdSameCommand(Shell& sh) {
  return sh.dos->DosSetCurDir(".") ? 0 : 1;
}

// Changes drive and directory at once; a failed change leaves the named drive current.
int CddCommand(Shell& sh) {
  if (!HasOneArgument(sh)) return 1;
  sh.dos->DosSetCurDir(sh.Arg(2));
  if (sh.dos->LastDosError() == dos::DosOk) return 0;
  sh.Out().Write(InvalidDirectory).EndLine();
  return 1;
}

int MdCommand(Shell& sh) {
  if (!HasOneArgument(sh)) return 1;
  sh.dos->DosMakeDir(sh.Arg(2));
  if (sh.dos->LastDosError() == dos::DosOk) return 0;
  sh.Out().Write(UnableToCreate).EndLine();
  return 1;
}

int RdCommand(Shell& sh) {
  if (!HasOneArgument(sh)) return 1;
  sh.dos->DosRemoveDir(sh.Arg(2));
  if (sh.dos->LastDosError() == dos::DosOk) return 0;
  sh.Out().Write(RemoveFailedFirst).EndLine();
  sh.Out().Write(RemoveFailedSecond).EndLine();
  return 1;
}

// The dispatcher calls this only for a command word of a letter and a colon; the rest of
// the line is ignored.
int DriveSwitch(Shell& sh) {
  sh.dos->DosSetCurDir(sh.Arg(1));
  if (sh.dos->LastDosError() == dos::DosOk) return 0;
  sh.Out().Write(InvalidDriveMessage).EndLine();
  return 1;
}

}  // namespace kova::commands
