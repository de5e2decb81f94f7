// The DOS services the shell calls, carried out on the host file system: drives mapped to
// host directories, 8.3 names with ~N aliases, attributes, file times, the shell's own
// clock and the verify switch. DOS texts are cp1252 bytes; only this layer sees host paths.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::dos {

// Attribute bits.
constexpr uint8_t AttrReadOnly = 1;
constexpr uint8_t AttrHidden = 2;
constexpr uint8_t AttrSystem = 4;
constexpr uint8_t AttrVolumeLabel = 8;
constexpr uint8_t AttrDirectory = 16;
constexpr uint8_t AttrArchive = 32;

// LastDosError values the shell tells apart.
constexpr int DosOk = 0;
constexpr int DosFileNotFound = 2;
constexpr int DosPathNotFound = 3;
constexpr int DosAccessDenied = 5;
constexpr int DosInvalidHandle = 6;
constexpr int DosInvalidDrive = 15;
constexpr int DosNotSameDevice = 17;
constexpr int DosNoMoreFiles = 18;
constexpr int DosFileExists = 80;
constexpr int DosDiskFull = 112;  // a block write that fails because the disk is full
constexpr int DosGeneralFailure = 31;

// What a DOS call gives in the one error style: a DOS error code (DosOk when the call did
// its work) and, for calls that find something out, the value found. (Older calls still
// give a bool or a value and leave the code in LastDosError.)
template <typename T>
struct DosResult {
  int error = DosOk;
  T value{};
  bool Ok() const { return error == DosOk; }
};

// What DosMoveBytes moved: the count, -1 on failure, and whether reading failed.
struct MovedBytes {
  int64_t count = 0;
  bool failedReading = false;
};

constexpr size_t MaxPath = 79;  // DOS paths are at most 79 characters

using PackedDateTime = uint32_t;  // DOS date in the high word, time in the low word

struct FileDateTime {
  uint16_t Year = 1980;
  uint16_t Month = 1;
  uint16_t Day = 1;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
};

struct SearchState;   // the rest of a search, owned by the record
struct ParsedPath;    // a DOS path taken apart
struct Resolved;      // what a DOS path leads to on the host
struct OpenFile;      // an open handle's host side
struct HostPathMemo;  // what translating many host paths at once has read
class Dos;

// Whether a search looks at its coming entries ahead of the caller, on a thread beside it.
// Only for a caller that changes nothing but each entry handed out, after it is handed
// out (DEL): the look at an entry is then what the search itself would see, taken a few
// entries earlier.
enum class Lookahead : bool { No, Yes };

// What a search tells of each entry. NamesOnly is for a caller that uses only the names
// and whether each is a directory, with a mask that takes Hidden, System and Directory
// alike (DIR /B): a plain file or directory is then handed out from the directory's own
// listing, with no look at the entry; Attr holds only its Directory bit (and Hidden for a
// leading dot), Size and Time are 0. A link, and an entry whose kind the listing did not
// tell, is looked at as always.
// FileSizesAndTimes is for a caller that uses of a plain file only its name, size and time,
// with a mask that takes Hidden and System alike (DIR's lines): a regular file's stored
// attributes are then not read, and its Attr holds only what the host's own look tells
// (ReadOnly, and Hidden for a leading dot); directories are told in full.
// NamesAndHiding is for a caller that uses only the names the mask lets through (FOR's
// wildcards): a name the listing gave as a plain file is looked at by its stored
// attributes alone, so Attr holds those (Archive when none are stored) and Hidden for a
// leading dot, never ReadOnly, and Size and Time are 0; with a mask that leaves
// directories out, a name listed as one is passed over unlooked at.
enum class Detail : uint8_t { Full, NamesOnly, FileSizesAndTimes, NamesAndHiding };

struct FindRecord {
  uint8_t Attr = 0;
  PackedDateTime Time = 0;
  uint64_t Size = 0;  // 64-bit on this host: sizes are never wrapped
  std::string Name;   // 8.3 with its dot, at most 12 characters; "." and ".." as themselves
  std::shared_ptr<SearchState> search;
};

struct SplitPath {
  std::string dir;   // through the last backslash, else the colon (kept whole)
  std::string name;  // to the next dot, at most 8
  std::string ext;   // from that dot, the dot included, at most 4
};

// What a destination's host name keeps of its source's (COPY, MOVE, REN). A destination
// whose DOS name is the source's own is given the source's host name; a `*` as the name or
// the extension of a wildcard target keeps the host stem or extension. A name made up in
// full keeps nothing and is created in lower case, as every new name is.
struct KeptName {
  bool whole = false;  // the destination's DOS name is the source's own
  bool stem = false;   // the target's name part is `*`
  bool ext = false;    // the target's extension part is `*`
  bool Any() const { return whole || stem || ext; }
};

struct DosDate {
  uint16_t year = 1980, month = 1, day = 1, weekday = 0;  // weekday 0 = Sunday
};
struct DosTime {
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// One drive of the drive map: a letter, the host directory it stands for, and an
// optional volume label.
struct Drive {
  char letter = 'C';       // 'A' to 'Z'
  std::string hostDir;     // absolute host path (UTF-8)
  std::string label;       // cp1252, empty when the drive has none
  bool wideLinks = false;  // symbolic links may lead outside hostDir
};

// A text file opened for reading line by line.
struct TextFile {
  int fd = -1;
  std::vector<char> buffer;
  size_t pos = 0, end = 0;
  bool eof = false;       // the host file has no more bytes
  bool ctrlZ = false;     // a Ctrl+Z was met: the text ends there
  bool skipping = false;  // the rest of a line cut short is still to be passed over
};

// A DOS path resolved once, handed on to the calls that act on it next in the same command
// (COPY and MOVE look at a source and a destination, then search, open and create them),
// so that the path is not parsed and looked up on the host again. It stands while nothing
// has changed through this layer since it was made, for a moment (a caller that waits for
// a key or asks a question lets it go); given to a call after that, or with another path,
// it counts for nothing and the call resolves the path itself.
class PathEntry {
 public:
  const std::string& Path() const { return path_; }

 private:
  friend class Dos;
  std::string path_;
  std::shared_ptr<const Resolved> resolved_;
  const Dos* owner_ = nullptr;  // the layer that resolved it, whose drives it points into
  uint64_t generation_ = 0;
  int64_t madeNs_ = 0;
};

class Dos {
 public:
  // drives: the drive map (letters in any order; drives whose directory is missing are
  // absent). hostWorkingDir picks the current drive and its directory (the drive whose
  // directory holds it most closely); when none holds it, the first drive's root.
  Dos(std::vector<Drive> drives, const std::string& hostWorkingDir);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  int LastDosError() const { return lastError_; }

  // Long names (off unless set): a path part that is no valid 8.3 name names the host entry
  // of exactly that name (else the same ignoring case) and is never cut to 8.3; as a new
  // name it is created as given.
  void SetLongNames(bool on) {
    longNames_ = on;
    Changed();
  }
  bool LongNames() const { return longNames_; }

  // Searches. mask: entries whose Hidden, System and Directory bits lie in it match;
  // AttrVolumeLabel alone finds only the label (its Name as the drive map gives it, up to
  // 11 characters). Entries come in the bytewise order of their host names, "." and ".."
  // first below a drive's root. Both set LastDosError (18 when no more).
  // named: the pattern itself resolved (DosIsDirectory), whose directory is the one searched.
  bool DosFindFirst(std::string_view pattern, uint8_t mask, FindRecord& rec,
                    Lookahead lookahead = Lookahead::No, const PathEntry* named = nullptr,
                    Detail detail = Detail::Full);
  bool DosFindNext(FindRecord& rec);
  // The host's own name of the entry the search stands on (UTF-8); empty for "." and ".."
  // and when the search has ended.
  std::string FoundHostName(const FindRecord& rec) const;
  // A command ended (the one name for it, which the shell's loop and every runner of
  // commands calls before and after each command). The names the last search handed out
  // keep meaning the files they meant until the next search or this call, even when
  // acting on one moves the ~N aliases of others. What one command found out (listings
  // this layer changed, the directories its paths led to, that a drive is there) holds
  // until this call and is looked at again after it, so that a change another program
  // made between two commands is seen by the second.
  void EndCommand();
  // The same under its older name.
  void EndSearches() { EndCommand(); }

  // Full upper-case path: "." dropped, ".." drops a component (never the root),
  // components cut to 8 + 3, a trailing backslash kept; a bare drive gives its current
  // directory and a backslash. Empty when the result would pass 79 characters.
  std::string DosExpandPath(std::string_view path);
  // The directory part is kept whole, never shortened into another directory's name.
  SplitPath DosSplitPath(std::string_view path);
  // The name, then each ';'-separated directory of list joined to it; the first existing
  // plain file, else empty.
  std::string DosSearchPath(std::string_view name, std::string_view list);

  uint8_t DosGetAttr(std::string_view path);  // 0 on failure (LastDosError says why)
  // Whether the path leads to a directory (a drive's root among them): the error of the
  // path, else DosOk with the answer. Reads no stored attributes; LastDosError is set too.
  // entry (when given) receives the path as resolved, to hand on.
  DosResult<bool> DosIsDirectory(std::string_view path, PathEntry* entry = nullptr);
  bool DosSetAttr(std::string_view path, uint8_t attr);

  // Files. Handles are small numbers; the open functions give 0 or an error code.
  int DosOpenFile(std::string_view path, int& handle);  // reading only
  // A file that replaces an existing one of that name, or is new. What is written goes to
  // a file beside the destination, which takes the destination's name (and, replacing, its
  // mode, owner and stored attributes) only at DosCloseFile; until then, and whenever that
  // fails or DosDiscardFile is called instead, the old file stays as it was.
  int DosCreateFile(std::string_view path, int& handle);
  // DosCreateFile, except when the path leads to the very file open as `other` (a handle
  // from DosOpenFile; same device and inode, checked when the file is made and again when
  // it takes the name): then nothing changes, sameFile is set and the result is
  // DosAccessDenied.
  // With a kept name the destination is the entry whose own name the DOS name is (its host
  // name that 8.3 name in some case), else the file of the kept host name in the path's
  // directory (replaced when it is there, else made); never a file the DOS name reaches
  // only as an alias.
  // resolved: the path as DosIsDirectory resolved it, handed on.
  int DosCreateFileApart(std::string_view path, int other, int& handle, bool& sameFile,
                         KeptName kept = {}, const PathEntry* resolved = nullptr);
  // A text that two destinations share exactly when DosCreateFileApart (with the source
  // `from`) would write them to one host file name; empty when the path leads nowhere.
  std::string DosTargetKey(std::string_view path, std::string_view from, KeptName kept = {});
  // A name in the directory of path that no entry holds, for a file that must not land on
  // one already there: the path itself when it leads to nothing, else a FIRST6~N.EXT name
  // made from its last part. Empty when there is none.
  std::string DosFreeName(std::string_view path);
  // Flushes first when verify is on; a file from DosCreateFile takes its name here (0, or
  // an error code with the old file left as it was: DosDiskFull when the disk is full,
  // DosAccessDenied when the name has meanwhile become something that may not be replaced).
  int DosCloseFile(int handle);
  // Closes a file from DosCreateFile without giving it its name: what was written goes.
  int DosDiscardFile(int handle);
  // The count moved, 0 at the end, short on a full disk, -1 when the transfer failed
  // outright (LastDosError then tells the reason, DosDiskFull among them).
  int64_t DosReadBlock(int handle, void* buffer, size_t count);
  int64_t DosWriteBlock(int handle, const void* buffer, size_t count);
  // Moves up to count bytes from one open file to another at their positions, inside the
  // host when it can: the count moved (0 at the end of the source), or -1 when the move
  // failed (LastDosError: DosDiskFull when the disk is full). Whatever a failure leaves
  // in the destination is the caller's to delete, as with DosWriteBlock.
  int64_t DosCopyBlock(int from, int to, size_t count);
  bool LastCopyFailedReading() const { return copyFailedReading_; }
  // DosCopyBlock as one result: the count moved (0 at the end of the source), or the
  // DOS error (DosDiskFull when the disk is full) with the side that failed.
  DosResult<MovedBytes> DosMoveBytes(int from, int to, size_t count);
  PackedDateTime DosGetFileTime(int handle);
  bool DosSetFileTime(int handle, PackedDateTime time);  // kept through the close
  static FileDateTime DosUnpackTime(PackedDateTime time);
  static PackedDateTime DosPackTime(const FileDateTime& t);

  // Disk space in bytes, -1 for an invalid drive. Drive 0 is the current one, 1 is A.
  int64_t DosDiskFree(uint8_t drive);
  int64_t DosDiskSize(uint8_t drive);

  // Directories. DosGetCurDir gives "C:\WORK" (or "C:\"); an invalid drive gives 15 and
  // the root form "Q:\". DosSetCurDir selects a leading drive first (else 15) and keeps it
  // selected when the directory change fails (3, or 5 for a directory this user may not
  // search); a bare drive changes only the drive.
  std::string DosGetCurDir(uint8_t drive);
  bool DosSetCurDir(std::string_view path);
  bool DosMakeDir(std::string_view path);
  bool DosRemoveDir(std::string_view path);
  char CurrentDrive() const { return currentDrive_; }

  // The shell's own clock: an offset from the host clock, set only with values DOS takes.
  DosDate DosGetDate();
  bool DosSetDate(uint16_t year, uint16_t month, uint16_t day);
  DosTime DosGetTime();
  bool DosSetTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths);
  // Test seam: freezes the clock at a local time (the clock then stands still).
  void FreezeClock(const FileDateTime& t, uint16_t hundredths);

  bool DosGetVerify() const { return verify_; }
  void DosSetVerify(bool on) { verify_ = on; }
  static void DosVersion(int& major, int& minor) { major = 5, minor = 0; }

  // The first environment entry of that name, any case; nothing when there is none.
  std::optional<std::string> DosGetEnvVar(std::string_view name);
  // The environment block in order, NAME=value, PATH in its DOS form.
  std::vector<std::string> EnvironmentBlock();

  int DosDeleteFile(std::string_view path);  // 0 or an error code
  // 0 or an error code: 17 to another drive, 5 when the new name exists (or the entry is
  // a current directory), 3 for a new name that is no valid 8.3 name. Moves between
  // directories of one drive. With a kept name the new host name comes from the old one,
  // and only that host name must be free.
  int DosRenameFile(std::string_view from, std::string_view to, KeptName kept = {});

  int DosOpenText(std::string_view path, TextFile& file);
  bool DosTextEnd(TextFile& file);
  // One line: ends at CR (a following LF skipped) or a bare LF; 255 characters kept, the
  // rest skipped; Ctrl+Z ends the text.
  std::string DosReadLine(TextFile& file);
  // The same into line, whose room is used again (a reader of many lines allocates once),
  // in steps a caller can look for keys between: a line's kept part is given as soon as it
  // is known (true), and the rest of a longer line is passed over by the calls after it, at
  // most LineStep bytes each, which give false and no line.
  static constexpr size_t LineStep = size_t{1} << 16;
  bool DosReadLine(TextFile& file, std::string& line);
  void DosCloseText(TextFile& file);

  // The host side, for the program loader and the shell's start-up.
  // Through the drive map; a missing last part is joined as given (for the loader's own
  // lookups); nothing when the drive or a directory on the way is missing.
  std::optional<std::string> HostPath(std::string_view dosPath);
  std::optional<std::string> DosPathOfHost(const std::string& hostPath);
  // The same for many paths at once (PATH): a directory they share is read once.
  std::vector<std::optional<std::string>> DosPathsOfHost(const std::vector<std::string>& paths);
  std::string HostCurrentDir();  // the host directory of the current directory
  // A host path that reaches the file open as handle itself, for host services that take
  // a path: what was checked when it was opened is what they read. Empty for no handle.
  std::string HostPathOfHandle(int handle);
  const std::vector<Drive>& Drives() const { return drives_; }
  // True when both paths lead to one existing host file (same device and inode).
  bool SameFile(std::string_view a, std::string_view b);

  // Test seam: the next block write fails as on a full disk after this many bytes.
  void InjectDiskFullAfter(int64_t bytes) { diskFullAfter_ = bytes; }
  // Test seam: false writes every new file under a temporary name, as where the file
  // system has no unnamed files.
  static void UseUnnamedFiles(bool on);

 private:
  // A path taken apart against the drive's current directory (expand: parts cut to 8.3
  // and upper-cased); false when it is or would become longer than MaxPath.
  bool Parse(std::string_view path, bool expand, ParsedPath& out) const;
  Resolved Resolve(std::string_view path, bool wantDosNames = false);
  const Drive* FindDrive(char letter) const;
  // Index in drives_ (and the current directories), -1 when no such drive is mapped; the
  // drive may be absent now (FindDrive tells).
  int DriveSlot(char letter) const;
  char DriveLetter(uint8_t drive) const;  // 0 current, 1 A ...; 0 when out of range
  bool FindNextEntry(FindRecord& rec);
  int OpenFor(std::string_view path, bool create, int& handle, const OpenFile* apart = nullptr,
              bool* sameFile = nullptr, KeptName kept = {});
  // The writing side of DosCreateFile and DosCreateFileApart (apart: the source's, or null).
  int CreateBeside(std::string_view path, const OpenFile* apart, bool* sameFile, KeptName kept,
                   int& handle, const PathEntry* resolved = nullptr);
  // The resolving an entry handed on holds for path, while it still stands; else null.
  const Resolved* Standing(const PathEntry* entry, std::string_view path) const;
  // Something changed through this layer (or the command ended): entries made before no
  // longer stand.
  void Changed() { ++changes_; }
  int PlaceFile(OpenFile& file);  // gives a file made beside its destination that name
  OpenFile* FileOf(int handle);
  std::optional<std::string> DosPathOfHost(const std::string& hostPath, HostPathMemo& memo);
  // A handle for an open host file (opened: its stat, zero for one just made); addedIn:
  // the directory it was just made in.
  int AddHandle(int fd, bool writable, const struct stat& opened, const std::string& hostName,
                const std::string* addedIn);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<Drive> drives_;
  int lastError_ = 0;
  char currentDrive_ = 'C';
  bool verify_ = false;
  bool longNames_ = false;
  int64_t diskFullAfter_ = -1;
  std::vector<char> copyBuffer_;  // DosCopyBlock's bytes when the host cannot copy itself
  bool copyFailedReading_ = false;
  uint64_t changes_ = 0;  // counts the changes made through this layer, for PathEntry
};

}  // namespace kova::dos
