// ATTRIB's /S: the pattern's directory first, then each directory below it in the order
// found, the pattern searched in each.
#include "commands/files/attrib_switches.h"

#include <string>
#include <vector>

#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "commands/switches.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr uint8_t ShownFileMask =
    dos::AttrReadOnly | dos::AttrHidden | dos::AttrSystem | dos::AttrArchive;
constexpr uint8_t DirectoryMask = dos::AttrDirectory | dos::AttrHidden | dos::AttrSystem;

// Works through one directory and those below it; false when the user stopped it.
bool AttribTree(shell::Shell& sh, const std::string& dir, const std::string& name, uint8_t set,
                uint8_t keep, bool& matched) {
  dos::Dos& dos = *sh.dos;
  for (ArgumentSearch s(sh, dir + name, ShownFileMask, ArgumentSearch::Widen::No); s.Matched();
       s.Next()) {
    if (StopRequested(sh)) return false;
    matched = true;  // as in the plain form, a dot entry found is a match shown as nothing
    if (!s.FoundName().empty() && s.FoundName()[0] == '.') continue;
    AttribEntry(sh, s.FullName(), set, keep);
  }
  std::vector<std::string> below;
  for (dos.DosFindFirst(dir + "*.*", DirectoryMask, sh.search); dos.LastDosError() == dos::DosOk;
       dos.DosFindNext(sh.search)) {
    const dos::FindRecord& r = sh.search;
    if ((r.Attr & dos::AttrDirectory) && r.Name != "." && r.Name != "..") below.push_back(r.Name);
  }
  for (const std::string& sub : below) {
    const std::string subdir = dir + sub + "\\";
    if (subdir.size() + name.size() > dos::MaxPath) continue;  // past what a path holds
    if (!AttribTree(sh, subdir, name, set, keep, matched)) return false;
  }
  return true;
}

}  // namespace

int AttribWithSwitches(shell::Shell& sh) {
  const SwitchedWords words = SplitSwitches(sh);
  if (!KnownSwitches(sh, words, "S")) return 1;
  uint8_t keep = ShownFileMask;
  uint8_t set = 0;
  std::string path = words.args.empty() && words.switches.empty() ? "*.*" : "";
  for (const std::string& arg : words.args) {
    if (arg[0] == '+' || arg[0] == '-') {
      const uint8_t bit = arg.size() > 1 ? OptionBit(arg[1]) : 0;
      if (arg[0] == '+')
        set |= bit;
      else
        keep &= static_cast<uint8_t>(~bit);
    } else {
      path = arg;  // the last path counts
    }
  }
  if (path.empty() && words.On('S')) path = "*.*";
  if (path.empty()) {
    sh.Out().Write(InvalidParameterCount).EndLine();
    return 1;
  }
  bool matched = false;
  if (!words.On('S')) {
    for (ArgumentSearch s(sh, path, ShownFileMask); s.Matched(); s.Next()) {
      if (StopRequested(sh)) break;
      matched = true;
      if (!s.FoundName().empty() && s.FoundName()[0] == '.') continue;
      AttribEntry(sh, s.FullName(), set, keep);
    }
  } else {
    const std::string pattern = ExpandSearchPath(*sh.dos, path);
    const dos::SplitPath parts = sh.dos->DosSplitPath(pattern);
    if (!pattern.empty()) {
      AttribTree(sh, parts.dir, pattern.substr(parts.dir.size()), set, keep, matched);
    }
  }
  if (!matched && !sh.stopped) {
    sh.Out().Write(PathNotFoundMessage).EndLine();
    return 1;
  }
  return FileStatus(sh);
}

}  // namespace kova::commands
