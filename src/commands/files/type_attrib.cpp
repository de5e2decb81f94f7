// TYPE shows the text of every file that matches each argument, line by line under a
// header; ATTRIB shows the attribute bits of the matching files and sets or clears the
// ReadOnly, Hidden, System and Archive bits that its options name.
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/files/attrib_switches.h"
#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "commands/switches.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr uint8_t ShownFileMask =
    dos::AttrReadOnly | dos::AttrHidden | dos::AttrSystem | dos::AttrArchive;
constexpr const char* WillNotOpen = "File will not open";
constexpr const char* NotModified = "Attributes not modified on ";

}  // namespace

uint8_t OptionBit(char letter) {
  switch (letter) {
    case 'A':
    case 'a':
      return dos::AttrArchive;
    case 'S':
    case 's':
      return dos::AttrSystem;
    case 'H':
    case 'h':
      return dos::AttrHidden;
    case 'R':
    case 'r':
      return dos::AttrReadOnly;
    default:
      return 0;
  }
}

namespace {

// A line with each tab widened to the next multiple of 8 columns: the window itself
// ignores the tab character.
void ExpandTabs(const std::string& line, std::string& out) {
  out.clear();
  for (char c : line) {
    if (c != '\t') {
      out += c;
      continue;
    }
    do {
      out += ' ';
    } while (out.size() % 8 != 0);
  }
}

// Shows one open text file; false when the user stopped it.
bool TypeLines(Shell& sh, dos::TextFile& file) {
  dos::Dos& dos = *sh.dos;
  std::string line, shown;
  while (!dos.DosTextEnd(file)) {
    if (StopRequested(sh)) return false;
    // Keys are looked for between the steps of a line too long to be read at once.
    if (!dos.DosReadLine(file, line)) continue;
    if (line.find('\t') == std::string::npos) {
      line += "\r\n";
      sh.Out().Write(line);
    } else {
      ExpandTabs(line, shown);
      shown += "\r\n";
      sh.Out().Write(shown);
    }
  }
  return true;
}

}  // namespace

int TypeCommand(Shell& sh) {
  // It knows no switch: with Extensions on, one is refused before anything is typed.
  if (sh.settings.Extensions && !KnownSwitches(sh, SplitSwitches(sh), "")) return 1;
  auto& out = sh.Out();
  if (sh.line.ArgCount < 2) {
    out.Write(InvalidParameterCount).EndLine();
    return 1;
  }
  dos::Dos& dos = *sh.dos;
  int64_t count = 0;
  bool stopped = false;
  bool failed = false;  // the typed text may ring bells of its own, so they tell nothing
  for (int i = 2; i <= sh.line.ArgCount && !stopped; ++i) {
    ArgumentSearch s(sh, sh.Arg(i), ShownFileMask);
    if (!s.Matched()) {
      if (!s.Unreadable()) out.Write(PathNotFoundMessage).EndLine();
      failed = true;
      continue;
    }
    for (; s.Matched(); s.Next()) {
      const std::string name = s.FullName();
      dos::TextFile file;
      if (dos.DosOpenText(name, file) != 0) {
        out.Write(WillNotOpen).EndLine();
        failed = true;
      } else {
        out.Write(name).Write(" => CON").EndLine();
        stopped = !TypeLines(sh, file);
        dos.DosCloseText(file);
        if (stopped) break;
        ++count;
      }
    }
  }
  out.Number(count, 9).Write(" File(s) typed").EndLine();
  return failed || stopped ? 1 : 0;
}

void AttribEntry(Shell& sh, const std::string& name, uint8_t set, uint8_t keep) {
  dos::Dos& dos = *sh.dos;
  const uint8_t old = dos.DosGetAttr(name);
  if (dos.LastDosError() != dos::DosOk) return;
  uint8_t shown = static_cast<uint8_t>((old | set) & keep);
  if (shown != old && !dos.DosSetAttr(name, shown)) {
    sh.Out().Write(Bell).Write(NotModified).Write(name).EndLine();
    shown = old;
  }
  std::string line;
  line += (shown & dos::AttrArchive) ? 'A' : '-';
  line += (shown & dos::AttrSystem) ? 'S' : '-';
  line += (shown & dos::AttrHidden) ? 'H' : '-';
  line += (shown & dos::AttrReadOnly) ? "R " : "- ";
  line += name;
  sh.Out().Write(line).EndLine();
}

int AttribCommand(Shell& sh) {
  if (sh.settings.Extensions) return AttribWithSwitches(sh);
  auto& out = sh.Out();
  uint8_t keep = ShownFileMask;
  uint8_t set = 0;
  std::string_view path = sh.line.ArgCount < 2 ? "*.*" : "";
  for (int i = 2; i <= sh.line.ArgCount; ++i) {
    const std::string_view arg = sh.Arg(i);
    if (!arg.empty() && (arg[0] == '+' || arg[0] == '-')) {
      const uint8_t bit = arg.size() > 1 ? OptionBit(arg[1]) : 0;
      if (arg[0] == '+')
        set |= bit;
      else
        keep &= static_cast<uint8_t>(~bit);
    } else {
      path = arg;  // the last path counts
    }
  }
  if (path.empty()) {
    out.Write(InvalidParameterCount).EndLine();
    return 1;
  }
  ArgumentSearch s(sh, path, ShownFileMask);
  if (!s.Matched()) {
    if (!s.Unreadable()) out.Write(PathNotFoundMessage).EndLine();
    return 1;
  }
  for (; s.Matched(); s.Next()) {
    if (StopRequested(sh)) break;
    if (!s.FoundName().empty() && s.FoundName()[0] == '.') continue;
    AttribEntry(sh, s.FullName(), set, keep);
  }
  return FileStatus(sh);
}

}  // namespace kova::commands
