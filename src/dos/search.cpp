// Searches: the entries of one directory whose DOS names match a wildcard pattern and whose
// Hidden, System and Directory bits the mask allows, in the bytewise order of their host
// names; or, with the mask AttrVolumeLabel alone, the drive's volume label.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

constexpr uint8_t ChosenBits = AttrHidden | AttrSystem | AttrDirectory;

// The time of a drive's label: when its directory was made, else when it last changed.
PackedDateTime LabelTime(const std::string& hostDir) {
  struct statx stx {};
  if (statx(AT_FDCWD, hostDir.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0) {
    if (stx.stx_mask & STATX_BTIME) return PackHostTime(stx.stx_btime.tv_sec);
    return PackHostTime(stx.stx_mtime.tv_sec);
  }
  return PackHostTime(0);
}

std::string ParentOf(const std::string& hostDir) {
  size_t slash = hostDir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return hostDir.substr(0, slash);
}

}  // namespace

SearchState::~SearchState() {
  if (dirFd >= 0) close(dirFd);
}

bool Dos::DosFindFirst(std::string_view pattern, uint8_t mask, FindRecord& rec) {
  rec.search.reset();
  if (mask == AttrVolumeLabel) {
    char letter = currentDrive_;
    if (pattern.size() >= 2 && pattern[1] == ':') letter = UpperCp1252(pattern[0]);
    const Drive* d = FindDrive(letter);
    if (d == nullptr || pattern.size() > MaxPath) {
      lastError_ = DosPathNotFound;
      return false;
    }
    if (d->label.empty()) {
      lastError_ = DosNoMoreFiles;
      return false;
    }
    rec.Attr = AttrVolumeLabel;
    rec.Size = 0;
    rec.Name = d->label;
    rec.Time = LabelTime(d->hostDir);
    lastError_ = DosOk;
    return true;
  }
  impl_->listings.ClearPins();  // a new search: the names of the last one are given up
  ParsedPath p;
  if (!Parse(pattern, false, p) || FindDrive(p.drive) == nullptr || p.comps.empty() || p.trailing) {
    lastError_ = DosPathNotFound;
    return false;
  }
  auto state = std::make_shared<SearchState>();
  state->pattern = UpperText(p.comps.back());
  // No DOS name holds a slash, so a pattern with one matches nothing (a '*' before it
  // would otherwise reach across it); nor does a part that names nothing ("..x").
  if (state->pattern.find('/') != std::string::npos || NamesNothing(state->pattern)) {
    lastError_ = DosNoMoreFiles;
    return false;
  }
  p.comps.pop_back();
  p.trailing = false;
  Resolved dir = Resolve(DosText(p));
  if (dir.error != DosOk || !S_ISDIR(dir.st.st_mode)) {
    lastError_ = DosPathNotFound;
    return false;
  }
  state->hostDir = dir.HostPath();
  state->root = dir.root;
  if (dir.root->Confines()) state->dirFd = dir.root->Open(state->hostDir, O_PATH | O_DIRECTORY);
  Listing* listing = impl_->listings.Get(state->hostDir, *dir.root, &dir.st);
  if (listing == nullptr) {
    lastError_ = DosPathNotFound;
    return false;
  }
  impl_->listings.SortEntries(*listing);
  state->names = listing->entries;
  state->end = listing->entries->size();
  state->mask = mask;
  state->dots = !dir.isRoot;
  rec.search = std::move(state);
  return FindNextEntry(rec);
}

void Dos::EndSearches() {
  impl_->listings.NextCommand();
  impl_->ForgetDirs();
  ++impl_->command;
}

bool Dos::DosFindNext(FindRecord& rec) {
  if (!rec.search) {
    lastError_ = DosNoMoreFiles;
    return false;
  }
  return FindNextEntry(rec);
}

bool Dos::FindNextEntry(FindRecord& rec) {
  SearchState& s = *rec.search;
  while (s.dots && s.dotStep < 2) {
    const char* name = s.dotStep == 0 ? "." : "..";
    std::string host = s.dotStep == 0 ? s.hostDir : ParentOf(s.hostDir);
    ++s.dotStep;
    struct stat st {};
    if ((s.mask & AttrDirectory) == 0 || !MatchPattern(s.pattern, name) ||
        s.root->Stat(host, st) != 0) {
      continue;
    }
    rec.Attr = AttrDirectory;
    rec.Size = 0;
    rec.Name = name;
    rec.Time = PackHostTime(st.st_mtim.tv_sec);
    lastError_ = DosOk;
    return true;
  }
  while (s.next < s.end) {
    const NameEntry& e = (*s.names)[s.next++];
    if (e.dos.empty() || !MatchPattern(s.pattern, e.dos)) continue;
    std::string host = JoinHost(s.hostDir, e.host);
    struct stat st {};
    std::optional<uint8_t> stored;
    // Through the directory's own handle where the drive confines its links, so that a
    // plain entry costs no walk from the root; a link takes the checked way.
    int error = s.dirFd >= 0 ? StatEntryIn(s.dirFd, e.host, st, stored) : IsLink;
    if (error == IsLink) error = StatEntry(*s.root, host, st, stored);
    uint8_t attr;
    if (error == LeavesRoot) {
      // A link out of the drive is shown as a name only: nothing is read through it.
      if (s.root->Lstat(host, st) != 0) continue;
      st.st_size = 0;
      attr = AttrOf(AttrArchive, e.host, st);
    } else if (error != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      continue;  // gone or changed into something unlisted since the directory was read
    } else {
      attr = AttrOf(stored, e.host, st);
    }
    if ((attr & ChosenBits & ~s.mask) != 0) continue;
    rec.Attr = attr;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    rec.Name = e.dos;
    impl_->listings.Pin(s.hostDir, e.dos, e.host, error == 0 ? &st : nullptr);
    rec.Time = PackHostTime(st.st_mtim.tv_sec);
    lastError_ = DosOk;
    return true;
  }
  rec.search.reset();
  lastError_ = DosNoMoreFiles;
  return false;
}

}  // namespace kova::dos
