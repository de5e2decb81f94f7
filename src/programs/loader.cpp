// The program loader: resolves the program word on the host and starts it on a pty.
// Results that the kernel would not give us as root (no execute bit) are checked here, so
// the codes are the same whoever runs the shell.
#include "programs/loader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <cerrno>

#include "base/ascii.h"
#include "base/charset.h"
#include "hostfs/stamp.h"
#include "programs/entry_choice.h"
#include "programs/program_index.h"
#include "services/profile.h"

namespace kova::host {
namespace {

// A space or a tab: what parts the words of a started program's command line (unlike
// kova::IsBlank, which takes CR, VT and FF too).
bool IsSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

bool EndsWithExeIgnoringCase(std::string_view name) {
  if (name.size() <= 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' &&
         (ext[3] | 0x20) == 'e';
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What is known of a directory searched for programs. A directory of up to
// MostNamesKept names is held whole, packed in one block; of a bigger one only the
// answers to the names already looked for are kept. A search goes through the names
// once: most differ from the name in length, and sorting them would cost a first search
// more than every later one saves.
struct Listing {
  hostfs::Stamp stamp;   // the directory's when it was read
  bool trusted = false;  // its directory's changes since would show in the directory's stat
  bool whole = false;    // every name is in block; else only the answers in learnt are known
  std::string block;     // the names, one after another
  std::vector<std::pair<uint32_t, uint32_t>> names;  // each one's start and length in block
  // A name looked for and the entry it stands for ("" for none), when not held whole.
  std::unordered_map<std::string, std::string> learnt;

  bool Knows(const std::string& name) const { return whole || learnt.count(name) != 0; }

  // The entry name stands for: itself, else its first twin bytewise; empty when none.
  // Only for a name the listing knows.
  std::string_view Find(const std::string& name) const {
    if (!whole) return learnt.at(name);
    return FindIn(block, names, name);
  }

  static std::string_view FindIn(std::string_view block,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& names,
                                 std::string_view name) {
    EntryChoice choice(name);
    for (const auto& [at, size] : names) {
      if (size == name.size()) choice.Offer(block.substr(at, size));
      if (choice.Exact()) break;
    }
    return choice.Chosen();
  }
};

// A listing made before the directory settled (the host file system's one freshness
// rule) is used once, not kept. Listings are small beside the names they hold (a PATH may
// hold thousands of directories), so the names kept in all are what is bounded.
constexpr size_t MostListings = 8192;
constexpr size_t MostNamesKept = 20000;        // a directory held whole
constexpr size_t MostNamesKeptInAll = 100000;  // every listing together
// A directory whose size says one read of its names takes about as long as one stat.
constexpr off_t SmallDirectoryBytes = 16 * 1024;

// Listings of the directories looked in, kept while each directory's stat is unchanged:
// a second search for a program then makes one stat per directory and reads none.
struct Listings {
  std::unordered_map<std::string, Listing> byDir;
  size_t names = 0;  // held whole in all of them
};
Listings& KeptListings() {
  static Listings listings;
  return listings;
}

// The kept listing of a directory whose stat is st, while it is still true; else null.
const Listing* KeptListing(const std::string& dir, const struct stat& st) {
  auto& byDir = KeptListings().byDir;
  auto kept = byDir.find(dir);
  if (kept == byDir.end() || !kept->second.trusted || !kept->second.stamp.Matches(st)) {
    return nullptr;
  }
  return &kept->second;
}

// The names of a directory: one open, getdents64 into a buffer large enough for most
// directories at once, and the names packed in one block. False when it cannot be read.
bool ReadNames(const std::string& dir, std::string& block,
               std::vector<std::pair<uint32_t, uint32_t>>& names) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr size_t BufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[BufferSize]);
  bool ok = true;
  for (;;) {
    ssize_t got = getdents64(fd, buffer.get(), BufferSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == ".." || block.size() + name.size() > UINT32_MAX) continue;
      names.emplace_back(static_cast<uint32_t>(block.size()), static_cast<uint32_t>(name.size()));
      block.append(name);
    }
  }
  close(fd);
  return ok;
}

// The directory (whose stat is st) read into fresh, with the answers for the names
// wanted when it is too big to hold whole; kept too, and then given from where it is
// kept, when it may be, and handed to the program index then. Null when it cannot be read.
const Listing* ReadListing(const std::string& dir, const struct stat& st,
                           const std::string (&wanted)[2], Listing& fresh, ProgramIndex* index) {
  DirectoryNames read;
  if (!ReadNames(dir, read.block, read.names)) return nullptr;
  fresh.stamp = hostfs::Stamp::Of(st);
  fresh.trusted = hostfs::Settled(fresh.stamp);
  fresh.whole = read.names.size() <= MostNamesKept;
  const bool indexed = fresh.trusted && index != nullptr;
  if (fresh.whole && indexed) {
    fresh.block = read.block;
    fresh.names = read.names;
  } else if (fresh.whole) {
    fresh.block = std::move(read.block);
    fresh.names = std::move(read.names);
  } else {
    for (const std::string& name : wanted) {
      if (!name.empty()) {
        fresh.learnt[name] = std::string(Listing::FindIn(read.block, read.names, name));
      }
    }
  }
  if (indexed) index->Add(fresh.stamp, std::move(read));
  Listings& listings = KeptListings();
  auto kept = listings.byDir.find(dir);
  if (kept != listings.byDir.end()) {
    // What was learnt of a big directory still unchanged stays with the new answers.
    if (!fresh.whole && !kept->second.whole && kept->second.stamp.Matches(st)) {
      fresh.learnt.merge(kept->second.learnt);
    }
    listings.names -= kept->second.names.size();
    listings.byDir.erase(kept);
  }
  if (!fresh.trusted) return &fresh;
  if (listings.byDir.size() >= MostListings ||
      listings.names + fresh.names.size() > MostNamesKeptInAll) {
    listings.byDir.clear();
    listings.names = 0;
  }
  listings.names += fresh.names.size();
  Listing& slot = listings.byDir[dir];
  slot = std::move(fresh);
  return &slot;
}

// Which entries of one directory the names looked for stand for, from the cheapest source
// that knows: its kept listing, its record in the program index, the name as spelt (in a
// big directory, where one more call costs less than a read), else the directory read now.
// Each gives the same entry.
class DirectoryAnswers {
 public:
  DirectoryAnswers(const std::string& where, const struct stat& st,
                   const std::string (&candidates)[2], ProgramIndex* index)
      : where_(where), st_(st), candidates_(candidates), index_(index) {
    listing_ = KeptListing(where, st);
    known_ = listing_ != nullptr && listing_->Knows(candidates[0]) &&
             (candidates[1].empty() || listing_->Knows(candidates[1]));
    if (!known_ && index_ != nullptr) record_ = index_->RecordOf(st);
  }

  // The entry candidate stands for (the name itself, or its first twin bytewise), or
  // nothing.
  std::optional<std::string> EntryFor(const std::string& candidate) {
    if (!known_ && record_) {
      if (std::optional<std::string> entry = index_->EntryIn(*record_, candidate)) {
        return entry->empty() ? std::nullopt : entry;
      }
      record_.reset();  // a record that does not check out: the directory tells
    }
    if (!known_ && !read_) {
      struct stat st;
      const std::string spelt = where_ + "/" + candidate;
      if (st_.st_size > SmallDirectoryBytes && lstat(spelt.c_str(), &st) == 0) return candidate;
      listing_ = ReadListing(where_, st_, candidates_, fresh_, index_);
      read_ = true;
    }
    std::string_view entry = listing_ != nullptr ? listing_->Find(candidate) : std::string_view();
    if (entry.empty()) return std::nullopt;
    return std::string(entry);
  }

 private:
  const std::string& where_;
  const struct stat& st_;
  const std::string (&candidates_)[2];
  ProgramIndex* index_;
  const Listing* listing_ = nullptr;
  bool known_ = false;                          // the kept listing answers both
  std::optional<ProgramIndex::Record> record_;  // the directory's record in the index
  bool read_ = false;                           // the directory was read in this search
  Listing fresh_;                               // a listing read now and not kept
};

// The entry of dir that name (UTF-8) stands for: the name itself, or for NAME.EXE also
// NAME, ASCII case ignored; directories do not count. Of case twins the one named exactly
// wins, else the first bytewise. The directory is read at most once, and not at all while
// its kept listing or the program index knows it, or when the name is there as spelt.
std::optional<std::string> LookIn(const std::string& dir, const std::string& name,
                                  ProgramIndex* index) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  std::string candidates[2] = {name, {}};
  if (EndsWithExeIgnoringCase(name)) candidates[1] = name.substr(0, name.size() - 4);
  const std::string where = dir.empty() ? "." : dir;
  struct stat dirSt;
  if (stat(where.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) return std::nullopt;
  const std::string prefix = where.ends_with('/') ? where : where + "/";
  DirectoryAnswers answers(where, dirSt, candidates, index);
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    std::optional<std::string> entry = answers.EntryFor(candidate);
    struct stat st;
    if (entry && stat((prefix + *entry).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      return prefix + *entry;
    }
  }
  return std::nullopt;
}

// The existing host path that path names when each of its parts may differ in ASCII case
// from the host's names, or nothing. The drive map may hand us DOS spellings.
std::optional<std::string> ResolveIgnoringCase(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return path;
  std::string resolved = path.starts_with('/') ? "/" : "";
  for (size_t pos = 0; pos <= path.size();) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    std::string dir = resolved.empty() ? "." : resolved;
    std::optional<std::string> found;
    if (part == "." || part == "..") {
      found = (resolved.empty() || resolved.ends_with('/') ? resolved : resolved + "/") + part;
    } else {
      found = FindFileIgnoringCase(dir, part);
      if (found && resolved.empty()) found = found->substr(2);  // drop the "./"
    }
    if (!found) return std::nullopt;
    resolved = *found;
  }
  return resolved;
}

bool HasDirectoryPart(std::string_view word) {
  return word.find_first_of("\\/:") != std::string_view::npos;
}

// X:\... or X:... (a letter and a colon).
bool IsDriveQualified(std::string_view word) {
  return word.size() >= 2 && IsAsciiLetter(word[0]) && word[1] == ':';
}

std::optional<std::string> ToHost(const LaunchContext& ctx, std::string_view dosPath) {
  if (!ctx.toHost) return std::nullopt;
  std::optional<std::string> host = ctx.toHost(dosPath);
  // A NUL would cut the path short and name another file.
  if (host && (host->empty() || host->find('\0') != std::string::npos)) return std::nullopt;
  return host;
}

// A relative argument that names no host file as typed, but does name one the DOS way
// (another case, an 8.3 alias, backslashes): the host's own relative name of that file,
// so a document typed in capitals reaches its program. Anything else is left alone.
std::optional<std::string> RelativeHostName(const LaunchContext& ctx, std::string_view word) {
  if (word.empty() || word[0] == '-' || word[0] == '/' || word[0] == '\\' || ctx.hostCwd.empty()) {
    return std::nullopt;
  }
  std::string asTyped = ctx.hostCwd + "/" + Cp1252ToUtf8(word);
  struct stat st;
  if (lstat(asTyped.c_str(), &st) == 0) return std::nullopt;
  std::optional<std::string> host = ToHost(ctx, word);
  if (host) host = ResolveIgnoringCase(*host);
  if (!host || stat(host->c_str(), &st) != 0) return std::nullopt;
  std::string prefix = ctx.hostCwd.ends_with('/') ? ctx.hostCwd : ctx.hostCwd + "/";
  if (!host->starts_with(prefix)) return std::nullopt;
  return host->substr(prefix.size());
}

// A relative or root-relative argument in DOS form (with a backslash) that no host name
// spells as typed, whose directory exists: the host path of what it names, existing or
// yet to be made, so that `vim docs\new.txt` edits the file the shell calls that and
// never one named with backslashes. Relative to the current directory when it is inside
// it, as typed; from the root otherwise. An option (a leading - or /) is left alone.
std::optional<std::string> DosFormHostName(const LaunchContext& ctx, std::string_view word) {
  if (word.empty() || word[0] == '-' || word[0] == '/' || ctx.hostCwd.empty() ||
      word.find('\\') == std::string_view::npos) {
    return std::nullopt;
  }
  std::string asTyped = ctx.hostCwd + "/" + Cp1252ToUtf8(word);
  struct stat st;
  if (word[0] != '\\' && lstat(asTyped.c_str(), &st) == 0) return std::nullopt;
  std::optional<std::string> host = ToHost(ctx, word);
  if (!host) return std::nullopt;
  if (std::optional<std::string> existing = ResolveIgnoringCase(*host)) {
    host = existing;
  } else {
    size_t slash = host->rfind('/');
    if (slash == std::string::npos || slash + 1 == host->size()) return std::nullopt;
    std::optional<std::string> dir = ResolveIgnoringCase(host->substr(0, slash + 1));
    if (!dir || !IsDirectory(*dir)) return std::nullopt;
    host = (dir->ends_with('/') ? *dir : *dir + "/") + host->substr(slash + 1);
  }
  std::string prefix = ctx.hostCwd.ends_with('/') ? ctx.hostCwd : ctx.hostCwd + "/";
  if (word[0] != '\\' && host->starts_with(prefix) && host->size() > prefix.size()) {
    return host->substr(prefix.size());
  }
  return host;
}

}  // namespace

unsigned ExecCodeOfErrno(int error) {
  switch (error) {
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return ExecOutOfMemory;
    case ENOENT:
    case ELOOP:
    case ENAMETOOLONG:
      return ExecFileNotFound;
    case ENOTDIR:
      return ExecPathNotFound;
    case ENOEXEC:
    case ELIBBAD:
    case EISDIR:
    case EINVAL:
      return ExecInvalidFormat;
    default:
      return ExecAccessDenied;
  }
}

std::vector<std::string> SplitCommandWords(std::string_view commandLine) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && IsSpaceOrTab(commandLine[i])) ++i;
    if (i == commandLine.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < commandLine.size() && (quoted || !IsSpaceOrTab(commandLine[i])); ++i) {
      if (commandLine[i] == '"') {
        quoted = !quoted;
      } else {
        word.push_back(commandLine[i]);
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

ProgramLookup FindProgram(std::string_view word, const LaunchContext& ctx) {
  ProgramLookup result;
  // An undefined byte is in no host name: made the replacement character, it would start
  // a program of another name.
  if (word.empty() || HasUndefinedCp1252(word)) return result;
  ProgramIndex* index = ProgramIndexAt(ctx.programIndex);
  if (index != nullptr) index->BeginSearch();
  if (HasDirectoryPart(word)) {
    std::string dosPath(word);
    for (char& c : dosPath) {
      if (c == '/') c = '\\';
    }
    std::optional<std::string> host = ToHost(ctx, dosPath);
    if (!host) {
      result.failure = ExecPathNotFound;
      return result;
    }
    size_t slash = host->rfind('/');
    std::optional<std::string> dir =
        ResolveIgnoringCase(slash == std::string::npos ? "." : host->substr(0, slash + 1));
    std::string name = slash == std::string::npos ? *host : host->substr(slash + 1);
    if (!dir || !IsDirectory(*dir)) {
      result.failure = ExecPathNotFound;
      return result;
    }
    if (name.empty()) return result;
    result.path = LookIn(*dir, name, index);
    return result;
  }
  std::string name = Cp1252ToUtf8(word);
  if (!ctx.hostCwd.empty()) result.path = LookIn(ctx.hostCwd, name, index);
  for (size_t i = 0; !result.path && i < ctx.pathDirs.size(); ++i) {
    if (!ctx.pathDirs[i].empty()) result.path = LookIn(ctx.pathDirs[i], name, index);
  }
  return result;
}

std::optional<std::string> FindOnPath(std::string_view name, const std::vector<std::string>& dirs,
                                      const std::string& programIndex) {
  if (name.empty()) return std::nullopt;
  ProgramIndex* index = ProgramIndexAt(programIndex);
  if (index != nullptr) index->BeginSearch();
  const std::string wanted(name);
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    if (std::optional<std::string> found = LookIn(dir, wanted, index)) return found;
  }
  return std::nullopt;
}

void SaveProgramIndex(const LaunchContext& ctx) {
  if (ProgramIndex* index = ProgramIndexAt(ctx.programIndex)) index->Save();
}

ExecResult WinExec(std::string_view commandLine, const LaunchContext& ctx) {
  // The line is a C string to its callers: nothing after a NUL belongs to it.
  commandLine = commandLine.substr(0, commandLine.find('\0'));
  std::vector<std::string> words = SplitCommandWords(commandLine);
  if (words.empty()) return ExecResult{ExecFileNotFound, nullptr, {}};

  ProgramLookup program = FindProgram(words[0], ctx);
  // What the search read goes into the program index once the program runs, or now.
  if (!program.path) {
    SaveProgramIndex(ctx);
    return ExecResult{program.failure, nullptr, {}};
  }
  struct stat st;
  if (stat(program.path->c_str(), &st) != 0) return ExecResult{ExecFileNotFound, nullptr, {}};
  // As root the kernel runs a file with any execute bit; with none, nobody may.
  if (!(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
    return ExecResult{ExecAccessDenied, nullptr, {}};
  if (!ctx.hostCwd.empty() && !IsDirectory(ctx.hostCwd))
    return ExecResult{ExecPathNotFound, nullptr, {}};

  // The program's own name is the one it was called by, as shells give it (a program
  // names itself by it in its messages): the host name the word found. A word with a
  // directory is a DOS path, which means nothing to the program: the host path then.
  std::vector<std::string> args;
  size_t slash = program.path->rfind('/');
  std::string fileName =
      slash == std::string::npos ? *program.path : program.path->substr(slash + 1);
  args.push_back(HasDirectoryPart(words[0]) ? *program.path : fileName);
  for (size_t i = 1; i < words.size(); ++i) {
    std::optional<std::string> host;
    if (IsDriveQualified(words[i])) {
      // A slash separates as a backslash does, so that ".." is worked out (and kept
      // inside the drive) whichever is typed, never handed over raw.
      std::string dosPath = words[i];
      for (char& c : dosPath) {
        if (c == '/') c = '\\';
      }
      host = ToHost(ctx, dosPath);
    } else {
      host = RelativeHostName(ctx, words[i]);
      if (!host) host = DosFormHostName(ctx, words[i]);
    }
    if (host) {
      // A file that exists under another case is handed over by its host name.
      if (std::optional<std::string> existing = ResolveIgnoringCase(*host)) host = existing;
    }
    args.push_back(host ? std::move(*host) : Cp1252ToUtf8(words[i]));
  }
  ExecResult started;
  started.program = std::make_unique<PtyProcess>();
  int error =
      started.program->Start(*program.path, args, ctx.hostCwd, ctx.columns, ctx.rows, nullptr);
  SaveProgramIndex(ctx);
  if (error != 0) return ExecResult{ExecCodeOfErrno(error), nullptr, {}};
  unsigned id = static_cast<unsigned>(started.program->Pid());
  started.code = id <= 32 ? id + 32 : id;
  started.name = fileName;
  return started;
}

}  // namespace kova::host
