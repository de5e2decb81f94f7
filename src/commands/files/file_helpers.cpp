// The file commands' shared path helpers, built on the DOS services alone.
#include "commands/files/file_helpers.h"

#include "commands/files/files_common.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

// Turns typed paths into search patterns, walks the matches and builds the target name for each
// one. An ArgumentSearch starts searching in its constructor; callers then loop over Matched and
// Next. Matched only reads the last DOS error, so ask it right after construction or Next, before
// another DOS call can replace that error. The found record is the shell's own, shared with other
// searches.
bool EndsWithSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == ':');
}

}  // namespace

std::string ExpandSearchPath(dos::Dos& dos, std::string_view path, dos::PathEntry* entry) {
  std::string full = dos.DosExpandPath(path);
  if (full.empty()) return full;
  if (full.back() == '\\') {
    full += "*.*";
  } else {
    if (dos.DosIsDirectory(full, entry).value) full += "\\*.*";
  }
  // A pattern past the limit is not cut into another one: there is none.
  return full.size() > dos::MaxPath ? std::string() : full;
}

ArgumentSearch::ArgumentSearch(shell::Shell& sh, std::string_view arg, uint8_t mask, Widen widen,
                               dos::Lookahead lookahead)
    : sh_(sh), dos_(*sh.dos), rec_(sh.search) {
  // The pattern resolved while widening it is handed on: the search's directory is found.
  dos::PathEntry named;
  const std::string pattern =
      widen == Widen::Directories ? ExpandSearchPath(dos_, arg, &named) : dos_.DosExpandPath(arg);
  dir_ = dos_.DosSplitPath(pattern).dir;
  dos_.DosFindFirst(pattern, mask, rec_, lookahead, &named);
  NoteUnreadable();
}

bool ArgumentSearch::Matched() const {
  return dos_.LastDosError() == dos::DosOk;
}

void ArgumentSearch::Next() {
  dos_.DosFindNext(rec_);
  NoteUnreadable();
}

void ArgumentSearch::NoteUnreadable() {
  // Searches end with DosAccessDenied only when their directory could not be read.
  if (dos_.LastDosError() != dos::DosAccessDenied) return;
  unreadable_ = true;
  sh_.Out().Write(AccessDeniedMessage).EndLine();
}

const std::string& ArgumentSearch::FoundName() const {
  return rec_.Name;
}

std::string BuildTargetName(dos::Dos& dos, std::string_view target, std::string_view found,
                            TargetMemo* memo, dos::KeptName* kept, dos::PathEntry* resolved) {
  if (kept != nullptr) *kept = dos::KeptName{};
  std::string text(target);
  if (text == "..") text = dos.DosExpandPath(text);
  if (EndsWithSeparator(text)) text += found;
  std::string full = dos.DosExpandPath(text);
  if (full.empty()) return full;
  dos::SplitPath parts = dos.DosSplitPath(full);
  dos::SplitPath foundParts = dos.DosSplitPath(found);
  const bool stem = parts.name == "*", ext = parts.ext == ".*";
  if (stem) parts.name = foundParts.name;
  if (ext) parts.ext = foundParts.ext;
  // With long names, a name without a `*` stands as expanded: it is never split to 8.3.
  std::string joined = stem || ext || !dos.LongNames() ? parts.dir + parts.name + parts.ext : full;
  if (joined.size() > dos::MaxPath) return {};
  bool directory;
  if (memo != nullptr && !joined.empty() && memo->joined == joined) {
    directory = memo->directory;
  } else {
    directory = dos.DosIsDirectory(joined, resolved).value;
    if (memo != nullptr) *memo = TargetMemo{joined, directory};
  }
  if (directory) {
    if (joined.back() != '\\') joined += '\\';
    joined = dos.DosExpandPath(joined + std::string(found));
  }
  if (kept != nullptr && !joined.empty()) {
    const std::string_view last =
        std::string_view(joined).substr(dos.DosSplitPath(joined).dir.size());
    if (last == found) {
      kept->whole = true;
    } else {
      kept->stem = !directory && stem;
      kept->ext = !directory && ext;
    }
  }
  return joined;
}

int FindVolumeLabel(dos::Dos& dos, std::string_view expanded, dos::FindRecord& rec) {
  // The first three characters are the drive's root: C:\DOCS\*.* is searched as C:\*.*.
  std::string pattern(expanded.substr(0, 3));
  pattern += "*.*";
  dos.DosFindFirst(pattern, dos::AttrVolumeLabel, rec);
  return dos.LastDosError();
}

}  // namespace kova::commands
