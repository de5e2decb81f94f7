// Searches: the entries of one directory whose DOS names match a wildcard pattern and whose
// Hidden, System and Directory bits the mask allows, in the bytewise order of their host
// names; or, with the mask AttrVolumeLabel alone, the drive's volume label.
#include <dirent.h>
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

// Below this many matches a thread to look ahead costs more than it saves.
constexpr size_t LeastForReadAhead = 64;

// A name the listing gave as a directory, where the search wants only the stored bits of
// files and no directories: it is left out with no look.
bool PassedUnlooked(const SearchState& s, const NameEntry& e) {
  return s.parts == hostfs::EntryParts::FileStored && e.type == DT_DIR &&
         (s.mask & AttrDirectory) == 0;
}

// Gathers the entries that match the pattern and starts the thread that looks at them
// ahead of the search; the search goes on without it when it cannot start.
void StartReadAhead(SearchState& s) {
  std::string names, types;
  std::vector<uint32_t> starts;
  for (size_t i = 0; i < s.end; ++i) {
    const NameEntry& e = (*s.names)[i];
    if (e.dos.empty() || PassedUnlooked(s, e) || !MatchPattern(s.pattern, e.dos)) continue;
    s.candidates.push_back(static_cast<uint32_t>(i));
    starts.push_back(static_cast<uint32_t>(names.size()));
    names += e.host;
    names += '\0';
    types += static_cast<char>(e.type);
  }
  if (s.candidates.size() >= LeastForReadAhead && s.candidates.size() < (size_t{1} << 28) &&
      names.size() < (size_t{1} << 31)) {
    s.ahead = std::make_unique<ReadAhead>(s.dirFd, std::move(names), std::move(starts),
                                          std::move(types), s.parts);
    if (s.ahead->Start()) return;
    s.ahead.reset();
  }
  s.candidates.clear();
  s.candidates.shrink_to_fit();
}

std::string ParentOf(const std::string& hostDir) {
  size_t slash = hostDir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return hostDir.substr(0, slash);
}

}  // namespace

SearchState::~SearchState() {
  ahead.reset();  // its thread looks through dirFd
  if (dirFd >= 0) close(dirFd);
}

bool Dos::DosFindFirst(std::string_view pattern, uint8_t mask, FindRecord& rec, Lookahead lookahead,
                       const PathEntry* named, Detail detail) {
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
  if (longNames_ && IsLongPart(p.comps.back())) {
    // A long name matches the one entry it names: its own DOS name is the pattern.
    Resolved named = Resolve(pattern, true);
    if (named.error != DosOk || named.isRoot || named.dosComps.empty()) {
      lastError_ = named.error == DosFileNotFound ? DosNoMoreFiles : DosPathNotFound;
      return false;
    }
    p.comps.back() = named.dosComps.back();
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
  const std::string dirText = DosText(p);
  // A directory that is there but cannot be read is no empty one: the search fails with
  // DosAccessDenied, never with nothing found.
  // The pattern resolved just before (its directory found, its stat taken) gives the
  // directory; otherwise it is resolved here.
  const Resolved* given = Standing(named, pattern);
  Resolved dir;
  const bool handedOn =
      given != nullptr && (given->error == DosOk || given->error == DosFileNotFound) &&
      given->haveParentSt && !given->trailing && !(longNames_ && IsLongPart(given->lastComp));
  if (handedOn) {
    dir.root = given->root;
    dir.drive = given->drive;
    dir.parentHost = given->parentHost;
    dir.isRoot = true;  // HostPath() is then parentHost itself
    dir.st = given->parentSt;
  } else {
    dir = Resolve(dirText);
  }
  const bool atRoot = handedOn ? given->parentIsRoot : dir.isRoot;
  if (dir.error != DosOk || !S_ISDIR(dir.st.st_mode)) {
    lastError_ = dir.unreadable ? DosAccessDenied : DosPathNotFound;
    return false;
  }
  state->hostDir = dir.HostPath();
  state->dosDir = p.comps.empty() ? dirText : dirText + '\\';
  state->root = dir.root;
  Listing* listing = impl_->listings.Get(state->hostDir, *dir.root, &dir.st);
  if (listing == nullptr) {
    lastError_ = NotThere(errno) ? DosPathNotFound : DosAccessDenied;
    return false;
  }
  // Entries are looked at through the directory's own handle: one part to look up each,
  // not the whole path again. (Opened after the listing was read: a shell short of
  // handles reads the listing first, and then looks the slower way.)
  state->dirFd = dir.root->Open(state->hostDir, O_PATH | O_DIRECTORY);
  impl_->listings.SortEntries(*listing);
  state->names = listing->entries;
  state->end = listing->entries->size();
  state->mask = mask;
  // Only a mask that takes every kind of entry can hand them out unlooked at: otherwise
  // the stored Hidden and System bits decide which are found.
  state->namesOnly = detail == Detail::NamesOnly && (ChosenBits & ~mask) == 0;
  if (detail == Detail::FileSizesAndTimes && ((AttrHidden | AttrSystem) & ~mask) == 0) {
    state->parts = hostfs::EntryParts::FileStat;
  } else if (detail == Detail::NamesAndHiding) {
    state->parts = hostfs::EntryParts::FileStored;
  }
  state->dots = !atRoot;
  if (lookahead == Lookahead::Yes && state->dirFd >= 0) {
    StartReadAhead(*state);
    if (state->ahead) impl_->aheadSearch = state;
  }
  rec.search = std::move(state);
  return FindNextEntry(rec);
}

void Dos::EndCommand() {
  Changed();
  // A search left unfinished looks no further ahead.
  if (auto search = impl_->aheadSearch.lock(); search && search->ahead) search->ahead->Stop();
  impl_->aheadSearch.reset();
  impl_->listings.NextCommand();
  impl_->dirs.clear();
  impl_->hostDirs.EndCommand();
}

bool Dos::DosFindNext(FindRecord& rec) {
  if (!rec.search) {
    lastError_ = DosNoMoreFiles;
    return false;
  }
  return FindNextEntry(rec);
}

std::string Dos::FoundHostName(const FindRecord& rec) const {
  if (!rec.search || rec.search->shown >= rec.search->end) return {};
  return (*rec.search->names)[rec.search->shown].host;
}

bool Dos::FindNextEntry(FindRecord& rec) {
  SearchState& s = *rec.search;
  while (s.dots && s.dotStep < 2) {
    const char* name = s.dotStep == 0 ? "." : "..";
    std::string host = s.dotStep == 0 ? s.hostDir : ParentOf(s.hostDir);
    ++s.dotStep;
    if ((s.mask & AttrDirectory) == 0 || !MatchPattern(s.pattern, name)) continue;
    struct stat st {};
    int e = s.root->Stat(host, st);
    // A shell short of file handles still has the directory's own: it serves for the time.
    if (e != 0 && !NotThere(e) && e != LeavesRoot && s.dirFd >= 0 &&
        fstatat(s.dirFd, name, &st, 0) == 0) {
      e = 0;
    }
    if (e != 0 && !NotThere(e) && e != LeavesRoot) {
      rec.search.reset();
      lastError_ = DosAccessDenied;
      return false;
    }
    if (e != 0) continue;
    rec.Attr = AttrDirectory;
    rec.Size = 0;
    rec.Name = name;
    s.shown = static_cast<size_t>(-1);
    rec.Time = PackHostTime(st.st_mtim.tv_sec);
    lastError_ = DosOk;
    return true;
  }
  for (;;) {
    size_t index, k = 0;
    if (s.ahead) {
      if (s.nextCandidate >= s.candidates.size()) break;
      k = s.nextCandidate++;
      index = s.candidates[k];
    } else {
      if (s.next >= s.end) break;
      index = s.next++;
    }
    const NameEntry& e = (*s.names)[index];
    // An entry taken without its size and time, which the caller does not use.
    auto takeUnlooked = [&](uint8_t attr) {
      rec.Attr = attr;
      rec.Size = 0;
      rec.Time = 0;
      rec.Name = e.dos;
      s.shown = index;
      impl_->listings.Pin(s.hostDir, e.dos, e.host, nullptr, s.dosDir, s.root);
      lastError_ = DosOk;
      return true;
    };
    ReadAhead::Look look;
    const bool looked = s.ahead && s.ahead->Take(k, look);
    // A candidate matched when the search began; one this layer has removed since is
    // passed over.
    if (e.dos.empty() || (!s.ahead && (PassedUnlooked(s, e) || !MatchPattern(s.pattern, e.dos)))) {
      continue;
    }
    if (s.namesOnly && !s.ahead && (e.type == DT_REG || e.type == DT_DIR)) {
      // What the directory's read told is all the caller uses. A name gone since then is
      // one the listing's stamps would have had read again.
      uint8_t attr = e.type == DT_DIR ? AttrDirectory : 0;
      if (e.host[0] == '.') attr |= AttrHidden;
      return takeUnlooked(attr);
    }
    struct stat st {};
    std::optional<uint8_t> stored;
    // Through the directory's own handle, so that a plain entry costs no walk from the
    // root; a link takes the checked way.
    int error = IsLink;
    bool statTaken = true;
    if (looked) {
      error = look.error;
      st = look.st;
      stored = look.stored;
      statTaken = look.statTaken;
    } else if (s.dirFd >= 0) {
      error = LookEntryIn(s.dirFd, e.host.c_str(), e.type, s.parts, st, stored, statTaken);
    }
    if (!statTaken) {
      // A plain file by the listing, of which only the stored bits count.
      if (error != 0) continue;  // gone since the directory was read
      st = {};
      st.st_mode = S_IFREG | S_IWUSR;
      const uint8_t attr = AttrOf(stored, e.host, st);
      if ((attr & ChosenBits & ~s.mask) != 0) continue;
      return takeUnlooked(attr);
    }
    std::string host;
    if (error == IsLink) {
      host = JoinHost(s.hostDir, e.host);
      error = StatEntry(*s.root, host, st, stored);
    }
    uint8_t attr;
    if (error == LeavesRoot) {
      // A link out of the drive is shown as a name only: nothing is read through it.
      if (s.root->Lstat(JoinHost(s.hostDir, e.host), st) != 0) continue;
      st.st_size = 0;
      attr = AttrOf(AttrArchive, e.host, st);
    } else if (error != 0 && !NotThere(error)) {
      // Not known: passed over, the listing would show less than is there. The search
      // ends as one that could not read its directory.
      rec.search.reset();
      lastError_ = DosAccessDenied;
      return false;
    } else if (error != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      continue;  // gone or changed into something unlisted since the directory was read
    } else {
      attr = AttrOf(stored, e.host, st);
      // A regular file's stored bits were not read: Archive is not known either.
      if (s.parts == hostfs::EntryParts::FileStat && S_ISREG(st.st_mode)) attr &= ~AttrArchive;
    }
    if ((attr & ChosenBits & ~s.mask) != 0) continue;
    rec.Attr = attr;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    rec.Name = e.dos;
    s.shown = index;
    impl_->listings.Pin(s.hostDir, e.dos, e.host, error == 0 ? &st : nullptr, s.dosDir, s.root);
    // Files made together share their second: it is turned into local time once.
    if (!s.timeKnown || s.timeSeconds != st.st_mtim.tv_sec) {
      s.timeSeconds = st.st_mtim.tv_sec;
      s.time = PackHostTime(s.timeSeconds);
      s.timeKnown = true;
    }
    rec.Time = s.time;
    lastError_ = DosOk;
    return true;
  }
  rec.search.reset();
  lastError_ = DosNoMoreFiles;
  return false;
}

}  // namespace kova::dos
