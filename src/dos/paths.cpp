// DOS paths: taking them apart against each drive's current directory, expanding and
// splitting them, and following them onto the host through the drive map. ".." is worked
// out on the DOS text alone, so no path ever climbs above its drive's directory.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/charset.h"
#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

bool IsFileOrDir(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// The parts of an absolute host path with "." and ".." worked out on the text.
std::vector<std::string> HostParts(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool StartsWith(const std::vector<std::string>& whole, const std::vector<std::string>& head) {
  if (head.size() > whole.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    if (whole[i] != head[i]) return false;
  }
  return true;
}

}  // namespace

std::string DosText(const ParsedPath& path) {
  std::string text{path.drive, ':', '\\'};
  for (size_t i = 0; i < path.comps.size(); ++i) {
    if (i > 0) text += '\\';
    text += path.comps[i];
  }
  if (path.trailing && !path.comps.empty()) text += '\\';
  return text;
}

std::string Resolved::HostPath() const {
  if (isRoot) return parentHost;
  return JoinHost(parentHost, error == DosOk ? hostName : Cp1252ToUtf8(lastComp));
}

int ErrnoToDos(int error) {
  switch (error) {
    case 0:
      return DosOk;
    case ENOENT:
      return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosPathNotFound;
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EBADF:
      return DosInvalidHandle;
    case EXDEV:
      return DosNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file can grow no further there: to DOS, the disk is full
      return DosDiskFull;
    case EEXIST:
    case ENOTEMPTY:
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case EISDIR:
    case ETXTBSY:
      return DosAccessDenied;
    default:
      return DosGeneralFailure;
  }
}

int HostErrorToDos(int error) {
  return error == LeavesRoot ? DosAccessDenied : ErrnoToDos(error);
}

namespace {

// What a host entry is, its links followed inside the root: a file or a directory there
// (st filled), nothing listable, a link that leads outside, or not known (the look failed).
enum class Probe { Found, Missing, Leaves, Failed };

Probe ProbeEntry(hostfs::Tree& tree, const HostRoot& root, const std::string& path,
                 struct stat& st) {
  int e = tree.Stat(root, path, st);
  if (e == 0) return IsFileOrDir(st) ? Probe::Found : Probe::Missing;
  if (e == LeavesRoot) return Probe::Leaves;
  return NotThere(e) ? Probe::Missing : Probe::Failed;
}

// Found: true. Otherwise false, with *miss set for a link leading outside or a failed look.
bool Taken(Probe probe, LookupMiss* miss) {
  if (miss != nullptr && probe == Probe::Leaves) *miss = LookupMiss::Leaves;
  if (miss != nullptr && probe == Probe::Failed) *miss = LookupMiss::Unreadable;
  return probe == Probe::Found;
}

// The lookup from a listing that still holds exactly what the directory holds: the same
// answer as asking the host name by name, without asking. Only the entry found is looked
// at on the host, for its type and identity (a link may point elsewhere by now).
bool LookupInListing(hostfs::Tree& tree, const Listing& l, const HostRoot& root,
                     const std::string& dir, std::string_view comp, const std::string& exact,
                     std::string& host, std::string* dos, struct stat& st, LookupMiss* miss) {
  if (const NameEntry* known = l.ByHost(exact)) {
    Probe probe = ProbeEntry(tree, root, JoinHost(dir, exact), st);
    if (probe == Probe::Leaves || probe == Probe::Failed) return Taken(probe, miss);
    if (probe == Probe::Found) {
      host = exact;
      if (dos != nullptr) *dos = known->dos.empty() ? UpperText(comp) : known->dos;
      return true;
    }
  }
  const NameEntry* shown = l.ByDos(UpperText(comp));
  if (shown == nullptr) return false;
  const NameEntry& e = *shown;
  if (!Taken(ProbeEntry(tree, root, JoinHost(dir, e.host), st), miss)) return false;
  host = e.host;
  if (dos != nullptr) *dos = e.dos;
  return true;
}

}  // namespace

namespace {

// A long part's host entry ignoring case, the first in the listing's order.
bool LookupLongIgnoringCase(ListingCache& listings, const HostRoot& root, const std::string& dir,
                            const struct stat* dirSt, std::string_view comp, std::string& host,
                            std::string* dos, struct stat& st, LookupMiss* miss) {
  Listing* l = listings.Get(dir, root, dirSt);
  if (l == nullptr) {
    if (miss != nullptr && !NotThere(errno)) *miss = LookupMiss::Unreadable;
    return false;
  }
  const std::string wanted = UpperText(comp);
  for (const NameEntry& e : *l->entries) {
    if (e.host.empty() || e.dos.empty()) continue;
    std::optional<std::string> cp = HostNameToDos(e.host);
    if (!cp || cp->size() != wanted.size() || UpperText(*cp) != wanted) continue;
    if (!Taken(ProbeEntry(listings.Tree(), root, JoinHost(dir, e.host), st), miss)) return false;
    host = e.host;
    if (dos != nullptr) *dos = e.dos;
    return true;
  }
  return false;
}

bool LookupPart(ListingCache& listings, const HostRoot& root, const std::string& dir,
                const struct stat* dirSt, std::string_view comp, std::string& host,
                std::string* dos, struct stat& st, LookupMiss* miss, bool longNames,
                struct stat* dirStTaken);

}  // namespace

bool LookupName(ListingCache& listings, const HostRoot& root, const std::string& dir,
                const struct stat* dirSt, std::string_view comp, std::string& host,
                std::string* dos, struct stat& st, LookupMiss* miss, bool longNames,
                struct stat* dirStTaken) {
  const bool longPart = longNames && IsLongPart(comp);
  // The exact spelling first (for a long part no DOS name matches), then ignoring case.
  LookupMiss own = LookupMiss::None;
  if (miss == nullptr) miss = &own;
  if (LookupPart(listings, root, dir, dirSt, comp, host, dos, st, miss, longPart, dirStTaken)) {
    return true;
  }
  if (!longPart || *miss != LookupMiss::None) return false;
  return LookupLongIgnoringCase(listings, root, dir, dirSt, comp, host, dos, st, miss);
}

namespace {

bool LookupPart(ListingCache& listings, const HostRoot& root, const std::string& dir,
                const struct stat* dirSt, std::string_view comp, std::string& host,
                std::string* dos, struct stat& st, LookupMiss* miss, bool longNames,
                struct stat* dirStTaken) {
  // A slash is an ordinary character to DOS but would name another host path; a wildcard
  // is in no DOS name, so a host name that holds one is reached by its alias, never by a
  // target or directory typed with wildcards.
  if (comp.find('/') != std::string_view::npos || comp == "." || comp == ".." ||
      (NamesNothing(comp) && !(longNames && IsLongPart(comp))) || HasWildcards(comp)) {
    return false;
  }
  std::string exact = Cp1252ToUtf8(comp);
  if (IsWriteTemp(exact)) return false;  // a file being written, not yet one of the directory's
  // A name the current search handed out means the file it meant then, or nothing.
  const struct stat* found = nullptr;
  if (const std::string* pinned = listings.Pinned(dir, UpperText(comp), &found)) {
    if (found != nullptr) {
      st = *found;
    } else if (!Taken(ProbeEntry(listings.Tree(), root, JoinHost(dir, *pinned), st), miss)) {
      return false;
    }
    host = *pinned;
    if (dos != nullptr) *dos = UpperText(comp);
    return true;
  }
  Listing* current = listings.OwnChanged(dir);
  struct stat own {};
  if (current == nullptr) {
    if (dirSt == nullptr && listings.Tree().Stat(root, dir, own) == 0) {
      dirSt = &own;
      if (dirStTaken != nullptr) *dirStTaken = own;
    }
    if (dirSt != nullptr) current = listings.Fresh(dir, *dirSt);
  }
  if (current != nullptr && !current->linksSkipped) {
    return LookupInListing(listings.Tree(), *current, root, dir, comp, exact, host, dos, st, miss);
  }
  Probe probe = ProbeEntry(listings.Tree(), root, JoinHost(dir, exact), st);
  if (probe == Probe::Leaves || probe == Probe::Failed) return Taken(probe, miss);
  if (probe == Probe::Found) {
    host = exact;
    if (dos != nullptr) {
      *dos = UpperText(comp);
      if (Listing* l = listings.Get(dir, root, dirSt)) {
        const NameEntry* known = l->ByHost(exact);
        if (known != nullptr && !known->dos.empty()) *dos = known->dos;
      }
    }
    return true;
  }
  Listing* l = listings.Get(dir, root, dirSt);
  if (l == nullptr) {
    if (miss != nullptr && !NotThere(errno)) *miss = LookupMiss::Unreadable;
    return false;
  }
  const NameEntry* shown = l->ByDos(UpperText(comp));
  if (shown == nullptr) return false;
  const NameEntry& e = *shown;
  // The listing may be older than the file: it must still be there and still listable.
  if (!Taken(ProbeEntry(listings.Tree(), root, JoinHost(dir, e.host), st), miss)) return false;
  host = e.host;
  if (dos != nullptr) *dos = e.dos;
  return true;
}

}  // namespace

std::string PointAtKeptName(Resolved& r, std::string_view sourceHost, KeptName kept, bool look) {
  if (!kept.Any() || sourceHost.empty() || r.isRoot || r.trailing) return {};
  if (r.error != DosOk && r.error != DosFileNotFound) return {};
  const std::string upper = UpperText(r.lastComp);
  if (!IsValid83(upper)) return {};
  std::string name = KeptHostName(sourceHost, upper, kept);
  if (name.empty()) return {};
  // An entry whose own name the DOS name is (a case twin of the kept name, as Bar.Txt is
  // BAR.TXT) is the destination itself: it keeps its host name. One the DOS name reaches
  // only as an alias is another file, whose alias depends on the directory's order.
  if (r.error == DosOk) {
    std::optional<std::string> own = HostNameToDos(r.hostName);
    if (own && UpperText(*own) == upper) return r.hostName;
  }
  struct stat st {};
  if (!look) {
    r.error = DosFileNotFound;
  } else {
    switch (ProbeEntry(hostfs::HostTree(), *r.root, JoinHost(r.parentHost, name), st)) {
      case Probe::Found:
        r.error = DosOk;
        r.st = st;
        break;
      case Probe::Leaves:
        r.error = DosAccessDenied;
        break;
      case Probe::Failed:
        r.error = DosAccessDenied;
        r.unreadable = true;
        break;
      case Probe::Missing:
        r.error = DosFileNotFound;
        break;
    }
  }
  r.hostName = name;
  return name;
}

// A drive is there while its directory is: one that goes away is absent until it comes
// back. It is looked at once a command.
const Drive* Dos::FindDrive(char letter) const {
  int slot = DriveSlot(letter);
  if (slot < 0) return nullptr;
  const Drive& d = drives_[static_cast<size_t>(slot)];
  uint64_t& seen = impl_->driveSeen[static_cast<size_t>(slot)];
  if (seen == impl_->hostDirs.Command()) return &d;
  struct stat st {};
  if (stat(d.hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  HostRoot& root = impl_->roots[static_cast<size_t>(slot)];
  if (root.Follow(st)) impl_->realDirs[static_cast<size_t>(slot)] = root.Real();
  seen = impl_->hostDirs.Command();
  return &d;
}

int Dos::DriveSlot(char letter) const {
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (drives_[i].letter == letter) return static_cast<int>(i);
  }
  return -1;
}

char Dos::DriveLetter(uint8_t drive) const {
  if (drive == 0) return currentDrive_;
  if (drive > 26) return 0;
  return static_cast<char>('A' + drive - 1);
}

bool Dos::Parse(std::string_view path, bool expand, ParsedPath& out) const {
  out = ParsedPath{};
  if (path.size() > MaxPath || path.find('\0') != std::string_view::npos) return false;
  out.drive = currentDrive_;
  if (path.size() >= 2 && path[1] == ':') {
    char d = UpperAscii(path[0]);
    if (d < 'A' || d > 'Z') return false;
    out.drive = d;
    path.remove_prefix(2);
  }
  int slot = DriveSlot(out.drive);
  if (path.empty() || path[0] != '\\') {
    if (slot >= 0) out.comps = impl_->curDirs[static_cast<size_t>(slot)];
  }
  out.trailing = path.empty() || path.back() == '\\';
  while (!path.empty()) {
    size_t slash = path.find('\\');
    std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (!out.comps.empty()) out.comps.pop_back();
    } else if (!part.empty() && part != ".") {
      // A part that names nothing is kept whole, so that it goes on naming nothing: cut
      // to 8.3 it would vanish and leave the directory itself (a search of all of it).
      // A long name is kept as typed: it names the host entry of that very name.
      if (!expand || (longNames_ && IsLongPart(part))) {
        out.comps.emplace_back(part);
      } else if (NamesNothing(part)) {
        out.comps.push_back(UpperText(part));
      } else {
        out.comps.push_back(UpperText(CutTo83(part)));
      }
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return DosText(out).size() <= MaxPath;
}

Resolved Dos::Resolve(std::string_view path, bool wantDosNames) {
  Resolved r;
  ParsedPath p;
  if (!Parse(path, false, p)) {
    r.error = DosPathNotFound;
    return r;
  }
  r.trailing = p.trailing;
  r.drive = FindDrive(p.drive);
  if (r.drive == nullptr) {
    r.error = DosInvalidDrive;
    return r;
  }
  r.root = &impl_->roots[static_cast<size_t>(r.drive - drives_.data())];
  std::string dir = r.drive->hostDir;
  if (p.comps.empty()) {
    r.isRoot = true;
    r.parentHost = dir;
    if (int e = r.root->Stat(dir, r.st); e != 0 && !NotThere(e) && e != LeavesRoot) {
      r.error = DosAccessDenied;
      r.unreadable = true;
    } else if (e != 0 || !S_ISDIR(r.st.st_mode)) {
      r.error = DosPathNotFound;
    }
    return r;
  }
  // Why a part was not found: a link on the way leads outside the drive, or the host
  // could not be asked.
  LookupMiss miss = LookupMiss::None;
  auto missed = [&r, &miss](int notFound) {
    r.unreadable = miss == LookupMiss::Unreadable;
    r.error = miss == LookupMiss::None ? notFound : DosAccessDenied;
  };
  std::string dos;
  std::string* wanted = wantDosNames ? &dos : nullptr;
  // Each directory's stat, taken by the lookup one level up, serves the next lookup.
  struct stat dirSt {};
  bool haveDirSt = false;
  // The directory holding the last part, when an earlier path of this command led there.
  std::string dirKey(1, p.drive);
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    dirKey += '\\';
    dirKey += p.comps[i];
  }
  size_t first = 0;
  if (p.comps.size() > 1) {
    auto memo = impl_->dirs.find(dirKey);
    if (memo != impl_->dirs.end() && (memo->second.haveDosComps || !wantDosNames)) {
      dir = memo->second.host;  // its stat is taken afresh where a lookup needs it
      if (wantDosNames) r.dosComps = memo->second.dosComps;
      first = p.comps.size() - 1;
    }
  }
  for (size_t i = first; i + 1 < p.comps.size(); ++i) {
    std::string host;
    struct stat st {};
    if (!LookupName(impl_->listings, *r.root, dir, haveDirSt ? &dirSt : nullptr, p.comps[i], host,
                    wanted, st, &miss, longNames_) ||
        !S_ISDIR(st.st_mode)) {
      missed(DosPathNotFound);
      return r;
    }
    dir = JoinHost(dir, host);
    dirSt = st;
    haveDirSt = true;
    if (wantDosNames) r.dosComps.push_back(dos);
  }
  if (first == 0 && p.comps.size() > 1) {
    impl_->dirs[dirKey] = ResolvedDir{dir, r.dosComps, wantDosNames};
  }
  r.parentHost = dir;
  r.lastComp = p.comps.back();
  r.parentIsRoot = p.comps.size() == 1;
  struct stat taken {};
  const bool found = LookupName(impl_->listings, *r.root, dir, haveDirSt ? &dirSt : nullptr,
                                r.lastComp, r.hostName, wanted, r.st, &miss, longNames_, &taken);
  // The stat of the directory holding the last part, when this call took one.
  if (haveDirSt) {
    r.parentSt = dirSt;
    r.haveParentSt = true;
  } else if (S_ISDIR(taken.st_mode)) {
    r.parentSt = taken;
    r.haveParentSt = true;
  }
  if (found) {
    if (wantDosNames) r.dosComps.push_back(dos);
  } else {
    missed(DosFileNotFound);
  }
  return r;
}

std::string Dos::DosExpandPath(std::string_view path) {
  ParsedPath p;
  if (!Parse(path, true, p)) return {};
  return DosText(p);
}

SplitPath Dos::DosSplitPath(std::string_view path) {
  SplitPath out;
  size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  // The directory is kept whole: a shortened one would name another directory.
  std::string_view rest = path;
  if (cut != std::string_view::npos) {
    out.dir = std::string(path.substr(0, cut + 1));
    rest = path.substr(cut + 1);
  }
  size_t dot = rest.find('.');
  out.name = std::string(rest.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) out.ext = std::string(rest.substr(dot, 4));
  return out;
}

std::string Dos::DosSearchPath(std::string_view name, std::string_view list) {
  auto plainFile = [this](const std::string& candidate) -> std::string {
    std::string expanded = DosExpandPath(candidate);
    if (expanded.empty()) return {};
    Resolved r = Resolve(expanded);
    if (r.error != DosOk || r.isRoot || !S_ISREG(r.st.st_mode)) return {};
    return expanded;
  };
  if (name.empty()) return {};
  std::string found = plainFile(std::string(name));
  while (found.empty() && !list.empty()) {
    size_t semi = list.find(';');
    std::string dir(list.substr(0, semi));
    list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
    if (dir.empty()) continue;
    if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
    found = plainFile(dir + std::string(name));
  }
  return found;
}

std::optional<std::string> Dos::HostPath(std::string_view dosPath) {
  Resolved r = Resolve(dosPath);
  if (r.error != DosOk && r.error != DosFileNotFound) return std::nullopt;
  // A slash in a missing last part would be taken as a separator by the host, and its
  // ".." would climb where the drive map never lets a path go.
  if (r.error == DosFileNotFound && r.lastComp.find('/') != std::string::npos) return std::nullopt;
  return r.HostPath();
}

std::optional<std::string> Dos::DosPathOfHost(const std::string& hostPath) {
  HostPathMemo memo;
  return DosPathOfHost(hostPath, memo);
}

std::vector<std::optional<std::string>> Dos::DosPathsOfHost(const std::vector<std::string>& paths) {
  HostPathMemo memo;
  std::vector<std::optional<std::string>> texts;
  texts.reserve(paths.size());
  for (const std::string& path : paths) texts.push_back(DosPathOfHost(path, memo));
  return texts;
}

std::optional<std::string> Dos::DosPathOfHost(const std::string& hostPath, HostPathMemo& memo) {
  if (memo.driveParts.empty()) {
    for (size_t i = 0; i < drives_.size(); ++i) {
      const bool present = FindDrive(drives_[i].letter) != nullptr;
      memo.driveParts.push_back({present ? HostParts(drives_[i].hostDir) : HostPathMemo::Parts{},
                                 present ? HostParts(impl_->realDirs[i]) : HostPathMemo::Parts{}});
      memo.present.push_back(present);
    }
  }
  auto attempt = [this, &memo](const std::string& path) -> std::optional<std::string> {
    if (path.empty() || path[0] != '/') return std::nullopt;
    std::vector<std::string> parts = HostParts(path);
    int best = -1;
    size_t bestLength = 0;
    std::string base;
    for (size_t i = 0; i < drives_.size(); ++i) {
      if (!memo.present[i]) continue;  // absent now
      for (int which = 0; which < 2; ++which) {
        const std::vector<std::string>& head = memo.driveParts[i][which];
        if (StartsWith(parts, head) && (best < 0 || head.size() > bestLength)) {
          best = static_cast<int>(i);
          bestLength = head.size();
          base = which == 0 ? drives_[i].hostDir : impl_->realDirs[i];
        }
      }
    }
    if (best < 0) return std::nullopt;
    std::string text{drives_[static_cast<size_t>(best)].letter, ':', '\\'};
    std::string dir = base;
    for (size_t i = bestLength; i < parts.size(); ++i) {
      // Each directory's names are read once for all the paths through it.
      auto known = memo.dirs.find(dir);
      if (known == memo.dirs.end()) {
        Listing* l = impl_->listings.Get(dir, impl_->roots[static_cast<size_t>(best)]);
        if (l == nullptr) return std::nullopt;
        known = memo.dirs.emplace(dir, HostPathMemo::Names{l->entries, l->byHost}).first;
      }
      const HostPathMemo::Names& names = known->second;
      const size_t at = names.byHost.Find(*names.entries, parts[i]);
      if (at == NameIndex::npos || (*names.entries)[at].dos.empty()) return std::nullopt;
      if (i > bestLength) text += '\\';
      text += (*names.entries)[at].dos;
      dir = JoinHost(dir, parts[i]);
    }
    if (text.size() > MaxPath) return std::nullopt;
    return text;
  };
  if (std::optional<std::string> text = attempt(hostPath)) return text;
  char real[PATH_MAX];
  if (realpath(hostPath.c_str(), real) == nullptr) return std::nullopt;
  return attempt(real);
}

std::string Dos::HostCurrentDir() {
  const Drive* drive = FindDrive(currentDrive_);
  if (drive == nullptr) return "/";
  Resolved r = Resolve(std::string{currentDrive_, ':'});
  if (r.error == DosOk && S_ISDIR(r.st.st_mode)) return r.HostPath();
  return drive->hostDir;
}

}  // namespace kova::dos
