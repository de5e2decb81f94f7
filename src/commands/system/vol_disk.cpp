// VOL and DISK: the volume label of a drive, and with DISK also the label's date and time
// and the drive's total and free space. The drive is that of the first argument (any path
// on it), or the current one.
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/files/file_helpers.h"
#include "commands/messages.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr const char* VolumeInDrive = " Volume in drive ";
constexpr const char* LabelIs = " is ";
constexpr const char* NoLabel = " has no label";
constexpr const char* CreatedAt = " created at ";
constexpr const char* CreatedOn = " on ";
constexpr const char* TotalSpace = " bytes total disk space";
constexpr const char* FreeSpace = " bytes available on disk";

struct VolumeLookup {
  char letter = 0;  // the drive letter of the expanded path, upper case
  int error = 0;    // 0 a label, 18 no label, any other code the drive cannot be read
};

// Expands the argument (or ".") and looks up its drive's label into the shared record.
// Only the drive matters, so a path too long to expand still names its drive.
VolumeLookup LookUpVolume(Shell& sh) {
  std::string_view arg = sh.line.ArgCount >= 2 ? sh.Arg(2) : std::string_view(".");
  std::string full = sh.dos->DosExpandPath(arg);
  if (full.size() < 3) {
    std::string drive = arg.size() >= 2 && arg[1] == ':' ? std::string(arg.substr(0, 2)) : "";
    full = sh.dos->DosExpandPath(drive + "\\");
  }
  if (full.size() < 3) return {0, dos::DosPathNotFound};
  return {full[0], FindVolumeLabel(*sh.dos, full, sh.search)};
}

}  // namespace

int VolCommand(Shell& sh) {
  VolumeLookup v = LookUpVolume(sh);
  if (v.error == dos::DosOk) {
    sh.Out().Write(VolumeInDrive).Write(v.letter).Write(LabelIs).Write(sh.search.Name).EndLine();
  } else if (v.error == dos::DosNoMoreFiles) {
    sh.Out().Write(VolumeInDrive).Write(v.letter).Write(NoLabel).EndLine();
  } else if (v.error == dos::DosPathNotFound) {
    sh.Out().Write(InvalidDriveMessage).EndLine();
  }
  // A drive that cannot be read fails, though VOL says nothing about it.
  return v.error == dos::DosOk || v.error == dos::DosNoMoreFiles ? 0 : 1;
}

int DiskCommand(Shell& sh) {
  VolumeLookup v = LookUpVolume(sh);
  auto drive = static_cast<uint8_t>(v.letter - 64);
  int64_t size = -1, free = -1;
  if (v.error == dos::DosOk || v.error == dos::DosNoMoreFiles) {
    size = sh.dos->DosDiskSize(drive);
    free = sh.dos->DosDiskFree(drive);
  }
  // A disk whose sizes cannot be had is not there: never "-1 bytes".
  if (size < 0 || free < 0) {
    sh.Out().Write(InvalidDriveMessage).EndLine();
    return 1;
  }
  textwindow::ConsoleOutput& out = sh.Out();
  out.Write(VolumeInDrive).Write(v.letter);
  if (v.error == dos::DosOk) {
    dos::FileDateTime t = dos::Dos::DosUnpackTime(sh.search.Time);
    out.Write(LabelIs).Write(sh.search.Name).Write(CreatedAt).Number(t.Hour).Write(':');
    out.TwoDigits(t.Minute).Write(CreatedOn).Number(t.Month).Write('-').TwoDigits(t.Day);
    out.Write('-').Number(t.Year).EndLine();
  } else {
    out.Write(NoLabel).EndLine();
  }
  out.Number(size, 10).Write(TotalSpace).EndLine();
  out.Number(free, 10).Write(FreeSpace).EndLine();
  return 0;
}

}  // namespace kova::commands
