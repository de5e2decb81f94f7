// DEL's switches and its questions. A directory named alone stands for all its files, as
// DOS took it; the question before deleting all of them is asked once per argument.
#include "commands/files/del_switches.h"

#include <string>

#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "commands/switches.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr uint8_t PlainFileMask = dos::AttrReadOnly | dos::AttrArchive;
constexpr const char* AllFiles = "All files in directory will be deleted! Are you sure (Y/N)?";

// A pattern whose name matches every name: *.*, or as many ? as the fields hold.
bool MatchesEveryName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  auto wild = [](std::string_view part, size_t width) {
    return part == "*" || (part.size() == width && part.find_first_not_of('?') == part.npos);
  };
  return wild(name.substr(0, dot), 8) && wild(name.substr(dot + 1), 3);
}

}  // namespace

int DelWithSwitches(shell::Shell& sh) {
  const SwitchedWords words = SplitSwitches(sh);
  if (!KnownSwitches(sh, words, "PQ")) return 1;
  auto& out = sh.Out();
  if (words.args.empty()) {
    out.Write(InvalidParameterCount).EndLine();
    return 1;
  }
  dos::Dos& dos = *sh.dos;
  const bool eachFile = words.On('P'), quiet = words.On('Q');
  int64_t count = 0;
  bool stopped = false;
  std::string line;
  for (const std::string& arg : words.args) {
    if (stopped || StopRequested(sh)) break;
    const std::string pattern = ExpandSearchPath(dos, arg);
    const std::string dir = dos.DosSplitPath(pattern).dir;
    if (!pattern.empty() && !quiet && !eachFile &&
        MatchesEveryName(std::string_view(pattern).substr(dir.size())) &&
        AskKey(sh, AllFiles, "YN", 'N') != 'Y') {
      continue;
    }
    // Each file is only deleted once handed out, so the search may look ahead beside it;
    // not while each waits for an answer, which would leave the looks old.
    for (ArgumentSearch s(sh, pattern.empty() ? arg : pattern, PlainFileMask,
                          ArgumentSearch::Widen::No,
                          eachFile ? dos::Lookahead::No : dos::Lookahead::Yes);
         s.Matched(); s.Next()) {
      if (StopRequested(sh)) {
        stopped = true;
        break;
      }
      line.assign(s.Directory()).append(s.FoundName());
      if (eachFile && AskKey(sh, line + ", Delete (Y/N)?", "YN", 'N') != 'Y') continue;
      if (dos.DosDeleteFile(line) == 0) {
        ++count;
        line.append(DeletedMessage);
      } else {
        line.insert(0, 1, Bell).append(NotDeletedMessage);
      }
      out.Write(line).EndLine();
    }
  }
  out.Number(count, 9).Write(" File(s) deleted").EndLine();
  return FileStatus(sh);
}

}  // namespace kova::commands
