// COPY and MOVE: copy every plain file that matches the source to a name made from the
// target, keeping its date and time; MOVE then deletes each source that was copied. A copy
// takes the destination's name only when complete, so a failed or killed one replaces
// nothing, and a failed copy never costs MOVE its source.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "commands/commands.h"
#include "commands/files/copy_one.h"
#include "commands/files/copy_switches.h"
#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr uint8_t PlainFileMask = dos::AttrReadOnly | dos::AttrArchive;
// Bytes asked for per transfer, far more than a DOS block: the host copies them itself
// where it can. What the user sees is the same for any size, since every failure
// removes the partial copy whatever was written before it.
constexpr size_t TransferBytes = size_t{1} << 30;

constexpr const char* OntoItself = "File cannot be copied onto itself";
constexpr const char* AccessDenied = "File access denied on ";
constexpr const char* CreationError = CreationErrorMessage;
constexpr const char* DiskFull = "Insufficient disk space for ";
constexpr const char* ReadError = ReadErrorMessage;
constexpr const char* WriteError = "File write error on ";
constexpr const char* TooLong = "Destination name too long for ";
constexpr const char* SecondOntoOne = SecondOntoOneMessage;

// A DOS name as a key that ignores the case of a-z.
std::string UpperKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = UpperAscii(c);
  return key;
}

enum class Transfer { Done, DiskFull, ReadFailed, WriteFailed, NotPlaced };

// Moves every byte of one open file to the other.
Transfer CopyBlocks(dos::Dos& dos, int from, int to) {
  for (;;) {
    const dos::DosResult<dos::MovedBytes> moved = dos.DosMoveBytes(from, to, TransferBytes);
    if (moved.Ok() && moved.value.count == 0) return Transfer::Done;
    if (moved.Ok()) continue;
    if (moved.error == dos::DosDiskFull) return Transfer::DiskFull;
    return moved.value.failedReading ? Transfer::ReadFailed : Transfer::WriteFailed;
  }
}

}  // namespace

bool CopyOneFile(Shell& sh, const std::string& source, const std::string& dest, dos::KeptName kept,
                 const dos::PathEntry* destEntry) {
  dos::Dos& dos = *sh.dos;
  auto& out = sh.Out();
  out.Write(source).Write(" => ").Write(dest).EndLine();
  if (dest.empty()) {  // the destination would pass the 79 characters a path may hold
    out.Write(Bell).Write(TooLong).Write(source).EndLine();
    return false;
  }

  // Two names can reach one host file (a case twin, an alias, a second drive on the same
  // directory, a link); creating the destination would then empty the source. The open
  // source's identity is compared with the destination before it is opened for writing.
  if (SameIgnoringAsciiCase(source, dest)) {
    out.Write(Bell).Write(OntoItself).EndLine();
    return false;
  }
  int from = 0;
  if (dos.DosOpenFile(source, from) != 0) {
    const bool itself = dos.SameFile(source, dest);
    out.Write(Bell).Write(itself ? OntoItself : AccessDenied);
    if (!itself) out.Write(source);
    out.EndLine();
    return false;
  }
  int to = 0;
  bool itself = false;
  if (dos.DosCreateFileApart(dest, from, to, itself, kept, destEntry) != 0) {
    dos.DosCloseFile(from);
    if (itself) {
      out.Write(Bell).Write(OntoItself).EndLine();
    } else {
      out.Write(Bell).Write(CreationError).Write(dest).EndLine();
    }
    return false;
  }
  // The copy is written beside the destination and takes its name at the close, only when
  // complete: until then, and after any failure, the old destination stays as it was.
  Transfer result = CopyBlocks(dos, from, to);
  if (result == Transfer::Done) dos.DosSetFileTime(to, dos.DosGetFileTime(from));
  dos.DosCloseFile(from);
  if (result == Transfer::Done) {
    switch (dos.DosCloseFile(to)) {
      case dos::DosOk:
        return true;
      case dos::DosDiskFull:
        result = Transfer::DiskFull;
        break;
      case dos::DosAccessDenied:  // the name became something that may not be replaced
        result = Transfer::NotPlaced;
        break;
      default:  // the data did not reach the disk: a copy not to be trusted
        result = Transfer::WriteFailed;
        break;
    }
  } else {
    dos.DosDiscardFile(to);
  }

  out.Write(Bell);
  switch (result) {
    case Transfer::DiskFull:
      out.Write(DiskFull).Write(dest);
      break;
    case Transfer::ReadFailed:
      out.Write(ReadError).Write(source);
      break;
    case Transfer::NotPlaced:
      out.Write(CreationError).Write(dest);
      break;
    default:
      out.Write(WriteError).Write(dest);
      break;
  }
  out.EndLine();
  return false;
}

bool IsPlainFile(dos::Dos& dos, const std::string& path) {
  const uint8_t attr = dos.DosGetAttr(path);
  return dos.LastDosError() == dos::DosOk && (attr & dos::AttrDirectory) == 0;
}

int CopyMatches(Shell& sh, std::string_view sourceWord, std::optional<std::string_view> targetWord,
                const ReplaceQuestion& mayReplace) {
  dos::Dos& dos = *sh.dos;
  const bool move = SameIgnoringAsciiCase(sh.Arg(1), "MOVE");
  const bool sameNameTarget = !targetWord || *targetWord == ".";
  // Only a `*` of the target keeps part of a source's host name; without one, kept names
  // are the sources' own, which never meet.
  const bool partsKept = !sameNameTarget && targetWord->find('*') != std::string_view::npos;

  int64_t count = 0;
  TargetMemo target;              // copying makes no directory, so a fixed target is looked at once
  std::set<std::string> movedTo;  // the destinations MOVE has written in this command
  std::set<std::string> keptTo;   // the host files COPY has written through kept names
  for (ArgumentSearch s(sh, sourceWord, PlainFileMask); s.Matched(); s.Next()) {
    if (StopRequested(sh)) break;
    const std::string source = s.FullName();
    dos::KeptName kept;
    dos::PathEntry destEntry;  // the destination as looked at, handed on to the copy
    std::string dest =
        BuildTargetName(dos, sameNameTarget ? std::string_view(s.FoundName()) : *targetWord,
                        s.FoundName(), &target, &kept, &destEntry);
    // Two destination names can lead to one host name (kept stems of two sources).
    std::string key;
    const bool mayMeet = partsKept && kept.Any();
    if (move || mayMeet) key = dos.DosTargetKey(dest, source, kept);
    if (key.empty()) key = UpperKey(dest);
    if (!move && mayMeet && !keptTo.insert(key).second) {
      // The kept name is one this command has already given another source's copy: this
      // copy gets a name of its own, shown as it really is, rather than replace that one.
      dest = dos.DosFreeName(dest);
      kept = dos::KeptName{};
      if (!dest.empty()) keptTo.insert(dos.DosTargetKey(dest, source));
    }
    if (move && movedTo.count(key) != 0) {
      // A second file moved onto the same name would replace the first one moved there,
      // whose source is gone by now: that file would be lost. It stays where it is.
      sh.Out().Write(source).Write(" => ").Write(dest).EndLine();
      sh.Out().Write(Bell).Write(SecondOntoOne).Write(dest).EndLine();
      continue;
    }
    if (mayReplace && !dest.empty() && IsPlainFile(dos, dest) && !dos.SameFile(source, dest) &&
        !SameIgnoringAsciiCase(source, dest) && !mayReplace(dest)) {
      continue;  // the user kept the file there
    }
    if (move) movedTo.insert(key);
    if (CopyOneFile(sh, source, dest, kept, &destEntry)) {
      if (move && dos.DosDeleteFile(source) != 0)
        sh.Out().Write(Bell).Write(source).Write(NotDeletedMessage).EndLine();
      ++count;
    }
  }
  sh.Out().Number(count, 9).Write(" File(s) ").Write(move ? "moved" : "copied").EndLine();
  return FileStatus(sh);
}

int CopyCommand(Shell& sh) {
  if (sh.settings.Extensions) return CopyWithSwitches(sh);
  if (sh.line.ArgCount < 2) {
    sh.Out().Write(InvalidParameterCount).EndLine();
    return 1;
  }
  std::optional<std::string_view> target;
  if (sh.line.ArgCount >= 3) target = sh.Arg(3);
  return CopyMatches(sh, sh.Arg(2), target, nullptr);
}

}  // namespace kova::commands
