// What the pieces of the DOS layer share among themselves: the private state of Dos, the
// directory listings with their 8.3 names, path parsing and lookup. Nothing outside
// src/dos includes this.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/ascii.h"
#include "base/charset.h"
#include "base/host_path.h"
#include "dos/dos.h"
#include "hostfs/command_dirs.h"
#include "hostfs/entry.h"
#include "hostfs/entry_pin.h"
#include "hostfs/host_root.h"
#include "hostfs/read_ahead.h"
#include "hostfs/stamp.h"
#include "hostfs/tree.h"
#include "hostfs/write_temps.h"

namespace kova::dos {

// The host side, from the layer below.
using hostfs::FdPath;
using hostfs::HostRoot;
using hostfs::IsLink;
using hostfs::IsWriteTemp;
using hostfs::LeavesRoot;
using hostfs::LookEntryIn;
using hostfs::NotThere;
using hostfs::ReadAhead;
using hostfs::ReadStoredAttr;
using hostfs::RenameNoReplace;
using hostfs::StatEntry;
using hostfs::StatEntryIn;
using hostfs::StoredAttrName;
using hostfs::SweepWriteTemps;

// --- Names (names.cpp) ---

bool IsValid83(std::string_view upper);  // a plain DOS name, already upper-cased
bool HasWildcards(std::string_view text);
// A path part that long names take whole: no valid 8.3 name, and yet a name (no wildcard,
// no slash, not dots alone, every byte a Windows character). "NAME." is the 8.3 NAME.
bool IsLongPart(std::string_view part);
// The host name a new entry of this DOS name part is made with: a valid 8.3 name in lower
// case; with long names, a long part exactly as given. Empty when it can be none.
std::string NewHostName(std::string_view part, bool longNames);
// A host name too long to be an 8.3 name whatever its characters are: 8.3 names have at
// most 12 characters, and a cp1252 character takes at most 3 bytes of UTF-8 (ASCII 1).
bool TooLongFor83(std::string_view host);
std::string CutTo83(std::string_view component);  // name 8, extension 3
// A path part that can name no entry: empty, dots alone other than "." and "..", one
// whose 8.3 form is empty ("..x", "../x"; cut down, it would name the directory itself),
// or one with a byte that holds no character in the Windows set.
bool NamesNothing(std::string_view component);
// DOS wildcard match ('?' any one character or none at the end, '*' the rest of the
// name or of the extension) of an upper-cased name against an upper-cased pattern.
bool MatchPattern(std::string_view pattern, std::string_view name);
// The host name as cp1252 text, or nothing when it has a character outside cp1252.
std::optional<std::string> HostNameToDos(std::string_view hostName);

// The host name a destination keeps from its source's host name (destDos: the
// destination's upper-case 8.3 name); empty when the result could be no host name (past
// the host's limit), so that the made-up name serves instead.
std::string KeptHostName(std::string_view sourceHost, std::string_view destDos, KeptName kept);

struct NameEntry {
  std::string host;  // the host's own name (UTF-8 bytes); empty once removed
  std::string dos;   // its 8.3 form or ~N alias, upper-case cp1252
  // The host's d_type when the directory was read; DT_UNKNOWN (0) for a name this layer
  // added itself, which is then looked at like a link.
  uint8_t type = 0;
};

// The entries of a listing found by one of their names. The names are not stored again:
// the index holds entry numbers (open addressing), so a directory of many names costs
// a few bytes a name here.
class NameIndex {
 public:
  explicit NameIndex(std::string NameEntry::*field) : field_(field) {}
  // The entry of that name, npos when none.
  size_t Find(const std::vector<NameEntry>& entries, std::string_view name) const;
  // Adds entry i under its name; false (and nothing added) when the name is there already.
  bool Insert(const std::vector<NameEntry>& entries, size_t i);
  void Erase(const std::vector<NameEntry>& entries, size_t i);
  void Clear();
  void Reserve(size_t names);

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  void Rebuild(const std::vector<NameEntry>& entries, size_t slots);
  std::string NameEntry::*field_;
  std::vector<uint32_t> slots_;  // 0 empty, 1 an erased entry, else the entry number + 2
  size_t used_ = 0, erased_ = 0;
};

// Host name -> the ~N alias this run gave it last in one directory (for directories whose
// listing is no longer kept).
using AliasMemory = std::unordered_map<std::string, std::string>;
// The alias a host name was shown with before, or null.
using AliasRecall = std::function<const std::string*(const std::string& host)>;

// Sorts entries by host name, bytewise.
void SortByHost(std::vector<NameEntry>& entries);
// Gives every entry its DOS name (sorting them by host name): the plain 8.3 form where
// the host name is one, else an alias; with a recall, an alias shown before is kept while
// it is free. byDos (when given) is left indexing the entries by their DOS names.
void AssignDosNames(std::vector<NameEntry>& entries, const AliasRecall* recall = nullptr,
                    NameIndex* byDos = nullptr);
// The alias a new host name gets in a directory whose names byDos indexes: the smallest
// number free for its base and extension, looked for from *hint upwards (every number
// below the hint is known to be taken); *hint is moved past the number given. Empty when
// every number is taken.
std::string FreeAlias(std::string_view host, const std::vector<NameEntry>& entries,
                      const NameIndex& byDos, unsigned& hint);
// The base and extension an alias's number belongs to ("LONG_F.TXT" for LONG_F~3.TXT),
// and its number; false for a name that is no alias. A long number cuts the base, so the
// base given is then only the start of the real one.
bool AliasKeyOf(std::string_view alias, std::string& key, unsigned& number, bool& baseCut);
// The base-and-extension key of the alias a host name would get.
std::string AliasKeyFor(std::string_view host);

// --- Directory listings (listing.cpp) ---

// The names of one host directory as DOS sees them, with the state of the directory they
// were read from.
struct Listing {
  // The directory's stamp when it was read, and whether that read can be trusted later
  // (read too soon after the directory's last change, it is trusted only in the command
  // that read it).
  hostfs::ReadMark mark;
  // Sorted by host name unless `sorted` is false. Shared with the searches reading it:
  // changes only ever clear an entry or add one at the end, so a search sees its entries
  // as they were.
  std::shared_ptr<std::vector<NameEntry>> entries;
  bool sorted = true;
  uint64_t ownEpoch = 0;  // the command in which this layer last changed it
  uint64_t lastUse = 0;   // for keeping the most recently used listings
  // A link that led to nothing listable was passed over: the name could start to lead to
  // a file without the directory changing, so a name missing here is not proof.
  bool linksSkipped = false;
  bool writeTempsSeen = false;  // the directory held files being written (never listed)
  NameIndex byDos{&NameEntry::dos};
  NameIndex byHost{&NameEntry::host};
  // Upper forms that more than one host name claims as its 8.3 name (case twins): every
  // claimed form is in byDos, so only these need keeping apart.
  std::unordered_set<std::string> twins;
  // By alias base and extension: the number below which all are known to be taken.
  std::unordered_map<std::string, unsigned> aliasHints;

  const NameEntry* ByHost(std::string_view host) const;
  const NameEntry* ByDos(std::string_view dos) const;
};

class ListingCache {
 public:
  // tree: where the directories are read (the host's own file system unless a test gives
  // a fake one); it must outlive the cache.
  explicit ListingCache(hostfs::Tree& tree = hostfs::HostTree()) : tree_(&tree) {}
  hostfs::Tree& Tree() const { return *tree_; }
  // The listing of a host directory, read again when the directory has changed since.
  // Null when the directory cannot be read (errno tells why).
  // known: the directory's stat when the caller has just taken it.
  // root: the drive the directory was reached through, whose links the listing follows.
  Listing* Get(const std::string& hostDir, const HostRoot& root,
               const struct stat* known = nullptr);
  // The cached listing when it still holds exactly what the directory holds (its stamps
  // match st and it can be trusted now); null otherwise. Never reads the directory.
  Listing* Fresh(const std::string& hostDir, const struct stat& st);
  // Keeps a listing in step with a change this layer made itself, so that a long run of
  // changes in one directory does not read it again each time.
  void NoteAdded(const std::string& hostDir, const std::string& hostName);
  void NoteRemoved(const std::string& hostDir, const std::string& hostName);
  void SortEntries(Listing& listing);
  // True when the directory (st: its stat just taken) is unchanged since a listing of it
  // that can be trusted now was read, and that read met no file being written beside its
  // destination.
  bool HeldNoWriteTemps(const std::string& hostDir, const struct stat& st) const;
  // The listing this layer itself changed during the current command: it holds every
  // change made through this layer, and is used as it is until the command ends (a change
  // another program makes meanwhile shows from the next command on). Null otherwise.
  Listing* OwnChanged(const std::string& hostDir);
  // A new command begins: listings that were racy must be read again before use.
  void NextCommand() {
    ++epoch_;
    pin_.Clear();
  }

  // The name a search has just handed out keeps standing for the host file it stood for
  // then, while the command acts on it (before asking for the next): deleting or renaming
  // an entry could move the ~N alias of another, and the name must not reach another
  // file. A command acts on one found name at a time, so only the last is kept.
  // The search's stat of it (when it was found inside the drive) serves the command's
  // lookups of the name until this layer changes its directory.
  // dosDir: the search's DOS directory as its pattern gave it, with its closing backslash;
  // root: its drive's.
  void Pin(const std::string& hostDir, const std::string& dosName, const std::string& hostName,
           const struct stat* st, const std::string& dosDir, const HostRoot* root) {
    pin_.Pin(hostDir, dosName, hostName, st, dosDir, root);
  }
  const std::string* Pinned(const std::string& hostDir, const std::string& dosName,
                            const struct stat** st) const {
    return pin_.Pinned(hostDir, dosName, st);
  }
  // The name handed out, when dosPath is its directory and name as the search gave them and
  // the search's stat of it still serves: its host directory, host name and stat.
  using PinnedFile = hostfs::EntryPin::PinnedFile;
  bool PinnedByPath(std::string_view dosPath, PinnedFile& file) const {
    return pin_.ByPath(dosPath, file);
  }
  void ClearPins() { pin_.Clear(); }

 private:
  bool Trusted(const Listing& l, const struct stat& st) const;
  void MarkOwnChange(Listing& listing);
  void Evict();  // the least recently used listing goes, its aliases into aliases_
  hostfs::Tree* tree_;
  std::unordered_map<std::string, Listing> cache_;
  hostfs::EntryPin pin_;
  std::unordered_map<std::string, AliasMemory> aliases_;  // by host directory
  uint64_t epoch_ = 1;
  uint64_t uses_ = 0;
};

// --- Paths (paths.cpp) ---

struct ParsedPath {
  char drive = 'C';
  std::vector<std::string> comps;  // "." and ".." already worked out
  bool trailing = false;           // ended in a backslash (or was a bare drive)
};

// What a DOS path leads to on the host.
struct Resolved {
  // 0 found; 2 only the last part is missing; 5 a link on the way leads outside the
  // drive; 3, 15 otherwise
  int error = DosOk;
  const Drive* drive = nullptr;
  const HostRoot* root = nullptr;     // the drive's directory, which the path may not leave
  std::string parentHost;             // host directory holding the last part
  std::string hostName;               // host name of the last part when found
  std::string lastComp;               // last part as given (cp1252); empty for the root
  std::vector<std::string> dosComps;  // DOS names of the parts found
  struct stat st {};                  // of the last part when found (links followed)
  bool isRoot = false;
  bool trailing = false;
  // The host could not be asked about a part of the path (error DosAccessDenied): it
  // may well be there.
  bool unreadable = false;
  // The directory holding the last part (parentHost): whether it is a drive's root, and
  // its stat when the resolving took one (for the calls the entry is handed on to).
  bool parentIsRoot = false;
  bool haveParentSt = false;
  struct stat parentSt {};

  std::string HostPath() const;  // of the last part (found or not)
};

// The DOS attributes of a host entry (hostName is its last part, for the leading dot).
uint8_t HostAttr(const HostRoot& root, const std::string& hostPath, std::string_view hostName,
                 const struct stat& st);
// The attributes from what StatEntry gave.
uint8_t AttrOf(std::optional<uint8_t> stored, std::string_view hostName, const struct stat& st);

// A host time as a packed local DOS time, clamped to 1980 and 2107.
PackedDateTime PackHostTime(time_t seconds);
// A packed time as host seconds; nothing when it is no real date and time.
std::optional<time_t> UnpackToHostTime(PackedDateTime time);

// A DOS path as text: "C:\A\B", a backslash after it when it ended in one.
std::string DosText(const ParsedPath& path);
// One part of a path in a host directory: the exact host name first, then the DOS names
// without regard to case (with longNames, a long part then matches a host name ignoring
// case too). dos (when given) receives the part's DOS name. dirSt, when
// given, is the directory's stat just taken (st of the lookup one level up). Links are
// followed inside root only. A name not found sets *miss when given: Leaves for one that
// leads outside, Unreadable when the host could not be asked (no file handle left, an
// I/O error), which is never taken for a name that is not there.
enum class LookupMiss { None, Leaves, Unreadable };
// dirStTaken (when given) receives the directory's stat when the lookup took one itself.
bool LookupName(ListingCache& listings, const HostRoot& root, const std::string& dir,
                const struct stat* dirSt, std::string_view comp, std::string& host,
                std::string* dos, struct stat& st, LookupMiss* miss = nullptr,
                bool longNames = false, struct stat* dirStTaken = nullptr);
int ErrnoToDos(int error);
// The same for a host call made inside a drive: a link out of it is access denied.
int HostErrorToDos(int error);
// Turns a resolved destination (found or only its last part missing) towards the host name
// it keeps from its source: the entry found when the DOS name is its own name (r
// unchanged, its host name given), else the file of exactly the kept name in the same
// directory, there or not. Gives that host name, or empty when the destination keeps
// nothing (r unchanged).
// Without look the name is taken as free: the caller's own step refuses a taken one.
std::string PointAtKeptName(Resolved& r, std::string_view sourceHost, KeptName kept,
                            bool look = true);

// How a file the shell reads is opened: never waiting, since a FIFO or device put where
// the file was would block the open (or the first read) for good, and never taking a
// terminal as the controlling one. The opener checks on the descriptor that it has a
// regular file, then makes it blocking again with ReadBlocking.
constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
// (Of the flags F_SETFL can change, ReadFlags hold O_NONBLOCK alone: setting none clears
// it and keeps the rest.)
inline bool ReadBlocking(int fd) {
  return fcntl(fd, F_SETFL, 0) == 0;
}

// One open file.
struct OpenFile {
  int fd = -1;
  bool writable = false;
  std::optional<PackedDateTime> time;  // set by DosSetFileTime, put back at the close
  bool wroteSinceTime = false;         // the time set must be put back at the close
  dev_t dev = 0;                       // identity of what was opened
  ino_t ino = 0;
  std::string hostName;  // the host's own name of the file, for names kept from it
  time_t mtime = 0;      // its last-write time when it was opened
  // A file written beside its destination (every file made for writing), which takes the
  // destination's name at the close.
  int dirFd = -1;          // the destination's directory, owned
  std::string tempName;    // its name while it has a temporary one, else unnamed
  std::string parentHost;  // the destination's directory as the listings know it
  bool replaces = false;   // an existing file of that name is replaced
  mode_t mode = 0;         // the replaced file's permissions, which it takes
  bool hasApart = false;   // the source it must never replace (DosCreateFileApart)
  dev_t apartDev = 0;
  ino_t apartIno = 0;
};

struct SearchState {
  SearchState() = default;
  ~SearchState();
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;

  std::string hostDir;
  const HostRoot* root = nullptr;  // of the drive searched
  int dirFd = -1;                  // hostDir opened inside the drive (O_PATH), or -1
  // The directory's entries at the first search, in order (shared with the listing; only
  // the first `end` are this search's).
  std::shared_ptr<const std::vector<NameEntry>> names;
  size_t next = 0, end = 0;
  std::string pattern;  // upper-cased last part of the search pattern
  std::string dosDir;   // the pattern's directory, a backslash at its end
  uint8_t mask = 0;
  bool namesOnly = false;  // plain files and directories are handed out unlooked at
  hostfs::EntryParts parts = hostfs::EntryParts::All;  // what a look at an entry takes
  bool dots = false;  // "." and ".." still to come (not at a drive's root)
  int dotStep = 0;
  size_t shown = static_cast<size_t>(-1);  // the entry last handed out, when not a dot entry
  // With looks taken ahead: the entries that matched the pattern when the search began
  // (by number), the next of them to hand out, and the thread looking ahead at them.
  std::vector<uint32_t> candidates;
  size_t nextCandidate = 0;
  std::unique_ptr<ReadAhead> ahead;
  // The last file time turned into a DOS time.
  bool timeKnown = false;
  time_t timeSeconds = 0;
  PackedDateTime time = 0;
};

// What translating many host paths at once (PATH) has read: each directory's names and
// the drives' directories taken apart, so that the entries under one parent read it once.
struct HostPathMemo {
  struct Names {
    std::shared_ptr<const std::vector<NameEntry>> entries;
    NameIndex byHost;
  };
  std::unordered_map<std::string, Names> dirs;
  using Parts = std::vector<std::string>;
  std::vector<std::array<Parts, 2>> driveParts;  // per drive: its directory, and its real one
  std::vector<bool> present;                     // per drive: there now
};

// A directory a path led to in the current command: later paths through it start there.
struct ResolvedDir {
  std::string host;
  std::vector<std::string> dosComps;
  bool haveDosComps = false;
};

struct Dos::Impl {
  Impl() = default;
  ~Impl() { ForgetDirs(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ListingCache listings;
  // What the current command has found out about directories, forgotten when it ends and
  // whenever this layer makes, removes or renames a directory: the paths that led to them
  // (by drive letter and the parts as typed), and on the host the directories opened
  // inside their drive, so that files acted on one after another in one directory do not
  // each walk to it again.
  std::unordered_map<std::string, ResolvedDir> dirs;
  hostfs::CommandDirs hostDirs;
  std::weak_ptr<SearchState> aheadSearch;  // the last search that looks ahead
  std::vector<uint64_t> driveSeen;         // per drive: the command that last found it there
  void ForgetDirs() {
    dirs.clear();
    hostDirs.Forget();
  }
  std::vector<std::vector<std::string>> curDirs;  // per drive (same order as drives_)
  std::vector<std::string> realDirs;              // each drive's directory, links resolved
  std::vector<HostRoot> roots;                    // each drive's directory as a root
  std::vector<OpenFile> files;                    // handle - FirstHandle indexes it
  int64_t clockOffsetUs = 0;                      // shell clock minus host clock
  std::optional<int64_t> frozenUs;                // a clock that stands still (tests)

  int64_t NowUs() const;             // the shell clock, microseconds since the epoch
  void MoveClock(int64_t targetUs);  // a frozen clock stays frozen at the new moment
};

constexpr int FirstHandle = 5;  // 0 to 4 belong to the standard devices in DOS

}  // namespace kova::dos
