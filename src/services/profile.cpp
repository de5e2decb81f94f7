// The profile (INI) service: reads settings files line by line without keeping a copy of
// their structure, and rewrites them atomically with every line it does not change kept
// byte for byte. Which file holds which settings is the callers' business.
#include "services/profile.h"
#include "base/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include "base/ascii.h"
#include "base/monotonic_clock.h"
#include "hostfs/stamp.h"

namespace kova::host {
namespace {

// One line of a settings file, as offsets into the file's bytes.
struct IniLine {
  enum Kind { Blank, Comment, Section, Key, Garbage };
  Kind kind = Garbage;
  size_t begin = 0;        // first byte of the line
  size_t end = 0;          // one past the line's last byte before its line break
  size_t next = 0;         // start of the following line
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
  size_t valueBegin = 0;   // where the trimmed value starts in the file
  size_t valueEnd = 0;     // one past its end
};

IniLine ClassifyLine(std::string_view content, size_t begin) {
  IniLine line;
  line.begin = begin;
  size_t nl = content.find('\n', begin);
  line.end = nl == std::string_view::npos ? content.size() : nl;
  line.next = nl == std::string_view::npos ? content.size() : nl + 1;
  std::string_view text = content.substr(begin, line.end - begin);
  // A NUL cannot travel through the C-string callers; such a line cannot be read.
  if (text.find('\0') != std::string_view::npos) return line;
  std::string_view body = TrimBlanks(text);
  if (body.empty()) {
    line.kind = IniLine::Blank;
  } else if (body.front() == ';') {
    line.kind = IniLine::Comment;
  } else if (body.front() == '[') {
    // A header without its bracket still ends the section before it, but names nothing,
    // so keys after a damaged header never join the wrong section.
    line.kind = IniLine::Section;
    size_t close = body.find(']');
    if (close != std::string_view::npos) line.name = TrimBlanks(body.substr(1, close - 1));
  } else if (size_t eq = text.find('='); eq != std::string_view::npos) {
    line.name = TrimBlanks(text.substr(0, eq));
    if (line.name.empty()) return line;
    line.kind = IniLine::Key;
    std::string_view rest = text.substr(eq + 1);
    line.value = TrimBlanks(rest);
    size_t lead = static_cast<size_t>(line.value.data() - rest.data());
    if (line.value.empty()) {
      // After the spaces and tabs, before the CR of a CR LF line end, so that a value
      // written there stays in front of its line's end.
      lead = 0;
      while (lead < rest.size() && (rest[lead] == ' ' || rest[lead] == '\t')) ++lead;
    }
    line.valueBegin = begin + eq + 1 + lead;
    line.valueEnd = line.valueBegin + line.value.size();
  }
  return line;
}

// Calls visit for every line of the first section named section (first of duplicates
// wins: later sections of the same name are never read or written), including its header;
// visit returns false to stop. Gives the header line, or nothing when there is no such
// section.
std::optional<IniLine> VisitSection(std::string_view content, std::string_view section,
                                    const std::function<bool(const IniLine&)>& visit) {
  std::optional<IniLine> header;
  for (size_t pos = 0; pos < content.size();) {
    IniLine line = ClassifyLine(content, pos);
    pos = line.next;
    if (line.kind == IniLine::Section) {
      if (header) break;
      if (!line.name.empty() && SameIgnoringAsciiCase(line.name, section)) header = line;
    }
    if (header && !visit(line)) break;
  }
  return header;
}

// Settings files larger than this are read only up to it; the rest counts as absent.
constexpr size_t ReadLimit = 16u << 20;

struct FileBytes {
  std::string bytes;
  bool complete = true;  // false when the file is larger than the read limit
};

// Reads a regular file (never a FIFO or device, which could block or never end).
std::optional<FileBytes> ReadFileBytes(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return std::nullopt;
  }
  FileBytes out;
  char buffer[65536];
  while (out.bytes.size() < ReadLimit) {
    size_t want = std::min(sizeof buffer, ReadLimit - out.bytes.size());
    ssize_t got = read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.bytes.append(buffer, static_cast<size_t>(got));
  }
  if (out.bytes.size() >= ReadLimit) {
    char probe;
    ssize_t got;
    do got = read(fd, &probe, 1);
    while (got < 0 && errno == EINTR);
    out.complete = got == 0;
  }
  close(fd);
  return out;
}

// The last settings file read, kept while the file on disk is the same one unchanged and
// was settled when read (the host file system's one freshness rule), since start-up reads
// many keys of one file.
struct ReadCache {
  std::mutex lock;
  std::string path;
  hostfs::ReadMark mark;
  std::shared_ptr<const FileBytes> data;
};

ReadCache& TheReadCache() {
  static ReadCache cache;
  return cache;
}

// What the live ProfileSnapshot of this thread has seen: one file, or that it was missing.
struct SnapshotSeen {
  int depth = 0;
  bool valid = false;
  std::string path;
  std::shared_ptr<const FileBytes> data;  // null: the file was missing or unreadable
};
thread_local SnapshotSeen tSnapshot;

void ForgetCachedFile() {
  tSnapshot.valid = false;
  tSnapshot.data.reset();
  ReadCache& cache = TheReadCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.path.clear();
  cache.data.reset();
}

std::shared_ptr<const FileBytes> ReadSettingsFileNow(const std::string& file);

std::shared_ptr<const FileBytes> ReadSettingsFile(const std::string& file) {
  if (tSnapshot.depth == 0) return ReadSettingsFileNow(file);
  if (!tSnapshot.valid || tSnapshot.path != file) {
    tSnapshot.data = ReadSettingsFileNow(file);
    tSnapshot.path = file;
    tSnapshot.valid = true;
  }
  return tSnapshot.data;
}

std::shared_ptr<const FileBytes> ReadSettingsFileNow(const std::string& file) {
  ReadCache& cache = TheReadCache();
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.data && cache.path == file && cache.mark.StillTrue(st)) return cache.data;
  }
  std::optional<FileBytes> read = ReadFileBytes(file);
  if (!read) return nullptr;
  auto data = std::make_shared<const FileBytes>(std::move(*read));
  // Kept only when the file was, after reading, still the one stamped before, and settled.
  struct stat after;
  const hostfs::ReadMark mark = hostfs::ReadMark::Take(st);
  std::lock_guard<std::mutex> hold(cache.lock);
  if (stat(file.c_str(), &after) == 0 && mark.StillTrue(after)) {
    cache.path = file;
    cache.mark = mark;
    cache.data = data;
  } else {
    cache.path.clear();
    cache.data.reset();
  }
  return data;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name of a temporary file beside base: ".<base>.<pid>.<n>.tmp".
std::string TempName(const std::string& base, pid_t pid, unsigned n) {
  return "." + base + "." + std::to_string(pid) + "." + std::to_string(n) + ".tmp";
}

// The process id in a temporary file's name made by TempName for base, or 0.
pid_t TempOwner(std::string_view name, const std::string& base) {
  std::string head = "." + base + ".";
  if (name.substr(0, head.size()) != head || !name.ends_with(".tmp")) return 0;
  name = name.substr(head.size(), name.size() - head.size() - 4);
  size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return 0;
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() < 10 &&
           t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(name.substr(0, dot)) || !digits(name.substr(dot + 1))) return 0;
  return static_cast<pid_t>(std::atol(std::string(name.substr(0, dot)).c_str()));
}

// Removes the temporary files that writers which died part-way left beside base: ours
// (same owner), named for a process that no longer runs.
void RemoveDeadWritersTemps(int dirFd, const std::string& base) {
  int scan = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* d = fdopendir(scan);
  if (d == nullptr) {
    close(scan);
    return;
  }
  while (dirent* entry = readdir(d)) {
    pid_t owner = TempOwner(entry->d_name, base);
    if (owner <= 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    struct stat st;
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid()) {
      continue;
    }
    unlinkat(dirFd, entry->d_name, 0);
  }
  closedir(d);
}

// Replaces target with content: a file beside it, written and synced, then renamed over
// it. The old file's mode and owner carry over, and the new file never has more
// permissions than the old one at any moment: it is unnamed (O_TMPFILE) until complete
// where the file system allows, and otherwise created with the old mode from the start.
// On any failure the temporary file goes away; ones that dead writers left are removed.
bool ReplaceFileAtomically(const std::string& target, std::string_view content,
                           const struct stat* old) {
  const std::string dir = DirectoryOf(target);
  size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  RemoveDeadWritersTemps(dirFd, base);
  const mode_t mode = old ? (old->st_mode & 0777) : 0666;
  // The new file complete and synced, under a temporary name beside the target.
  auto writeOut = [&](int fd) {
    bool ok = WriteAll(fd, content);
    if (ok && old) {
      ok = fchmod(fd, old->st_mode & 07777) == 0;
      // Keep the owner when we may (root rewriting another user's file); not fatal.
      if (ok && (old->st_uid != geteuid() || old->st_gid != getegid())) {
        [[maybe_unused]] int ignored = fchown(fd, old->st_uid, old->st_gid);
      }
    }
    return ok && fsync(fd) == 0;
  };
  std::string temp;
  bool ok = false;
  // Unnamed first: named only once complete, the name living just until the rename.
  if (int fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); fd >= 0) {
    bool linked = false;
    if (writeOut(fd)) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      for (unsigned attempt = 0; attempt < 100 && !linked; ++attempt) {
        temp = TempName(base, getpid(), attempt);
        linked = linkat(AT_FDCWD, self.c_str(), dirFd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST) break;
      }
    }
    ok = close(fd) == 0 && linked;
    if (linked && !ok) unlinkat(dirFd, temp.c_str(), 0);
  }
  if (!ok) {
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp = TempName(base, getpid(), attempt);
      fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      close(dirFd);
      return false;
    }
    ok = writeOut(fd);
    ok = close(fd) == 0 && ok;
  }
  ok = ok && renameat(dirFd, temp.c_str(), dirFd, base.c_str()) == 0;
  if (!ok) {
    unlinkat(dirFd, temp.c_str(), 0);
    close(dirFd);
    return false;
  }
  fsync(dirFd);
  close(dirFd);
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A section or key name the file could hold and read back as the same name.
bool IsWritableName(std::string_view name, bool isKey) {
  if (name.empty() || HasLineBreakOrNul(name)) return false;
  if (isKey) return name.front() != ';' && name.front() != '[' && name.find('=') == name.npos;
  return name.find(']') == name.npos;
}

// Whether the last line of text (which ends with a line break) holds only blanks.
bool EndsWithBlankLine(std::string_view text) {
  size_t start = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
  start = start == std::string_view::npos ? 0 : start + 1;
  return TrimBlanks(text.substr(start, text.size() - 1 - start)).empty();
}

}  // namespace

std::optional<std::string> GetProfileValue(const std::string& file, std::string_view section,
                                           std::string_view key) {
  std::shared_ptr<const FileBytes> data = ReadSettingsFile(file);
  if (!data) return std::nullopt;
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  std::optional<std::string> found;
  VisitSection(data->bytes, section, [&](const IniLine& line) {
    if (line.kind == IniLine::Key && SameIgnoringAsciiCase(line.name, key)) {
      found = std::string(line.value);
      return false;
    }
    return true;
  });
  return found;
}

std::string_view UnquotedProfileValue(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string QuotedProfileValue(std::string_view value) {
  // Every blank that reading trims, form feed and vertical tab among them.
  bool blankEnd = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  if (blankEnd || UnquotedProfileValue(value).size() != value.size()) {
    return "\"" + std::string(value) + "\"";
  }
  return std::string(value);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultText, size_t size,
                                    const std::string& file) {
  if (size == 0) return {};
  std::optional<std::string> value = GetProfileValue(file, section, key);
  std::string out = value ? std::string(UnquotedProfileValue(*value)) : std::string(defaultText);
  if (out.size() > size - 1) out.resize(size - 1);
  return out;
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& file) {
  std::optional<std::string> value = GetProfileValue(file, section, key);
  if (!value) return defaultValue;
  std::string_view text = TrimBlanks(*value);
  // Unsigned arithmetic keeps the low bits of an over-long number without overflow; the
  // callers use only the low bits anyway.
  uint32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10u + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int>(number);
}

std::string GetProfileKeyNames(const std::string& file, std::string_view section, size_t maxBytes) {
  std::string names;
  std::shared_ptr<const FileBytes> data = ReadSettingsFile(file);
  if (!data || maxBytes == 0) return names;
  VisitSection(data->bytes, TrimBlanks(section), [&](const IniLine& line) {
    if (line.kind != IniLine::Key) return true;
    names.append(line.name);
    names.push_back('\0');
    return names.size() < maxBytes;
  });
  if (names.size() > maxBytes) {
    // The last name is cut but keeps its terminator, so every name in the list ends.
    names.resize(maxBytes);
    names.back() = '\0';
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& file,
                                                                   std::string_view section) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::shared_ptr<const FileBytes> data = ReadSettingsFile(file);
  if (!data) return pairs;
  VisitSection(data->bytes, TrimBlanks(section), [&](const IniLine& line) {
    if (line.kind == IniLine::Key) pairs.emplace_back(line.name, line.value);
    return true;
  });
  return pairs;
}

namespace {

// content with key set to value in section: only the value changes where the key is
// there; a new key goes after the section's last key, a new section at the end.
std::string WithKey(const std::string& content, std::string_view section, std::string_view key,
                    std::string_view value) {
  const std::string_view eol = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string keyLine = std::string(key) + "=" + std::string(value);

  std::optional<IniLine> keyFound;
  std::optional<IniLine> lastKey;
  std::optional<IniLine> header = VisitSection(content, section, [&](const IniLine& line) {
    if (line.kind != IniLine::Key) return true;
    if (SameIgnoringAsciiCase(line.name, key)) {
      keyFound = line;
      return false;
    }
    lastKey = line;
    return true;
  });

  std::string updated;
  if (keyFound) {
    // Only the value changes; the key's spelling and spacing stay as they were.
    updated = content.substr(0, keyFound->valueBegin);
    updated.append(value);
    updated.append(content, keyFound->valueEnd);
  } else if (header) {
    const IniLine& after = lastKey ? *lastKey : *header;
    updated = content.substr(0, after.next);
    if (after.next == after.end) updated.append(eol);  // the file ended without a break
    updated.append(keyLine);
    updated.append(eol);
    updated.append(content, after.next);
  } else {
    // A new section goes at the end, set off from the one before by a blank line.
    updated = content;
    if (!updated.empty() && updated.back() != '\n') updated.append(eol);
    if (!updated.empty() && !EndsWithBlankLine(updated)) updated.append(eol);
    updated.append("[").append(section).append("]").append(eol);
    updated.append(keyLine).append(eol);
  }
  return updated;
}

// How long a writer waits for the others before it gives up (the write then fails, never
// hangs), and the pause between its tries.
constexpr int64_t LockPatienceUs = 10'000'000;
constexpr useconds_t LockPauseUs = 500;

// An advisory lock on the settings file itself, held while it is read, changed and
// replaced, so that writers taking it (other copies of the shell among them) never lose
// each other's changes. The file is created empty when missing, so there is something to
// lock. Since a replace puts a new file under the name, the lock counts only once the
// file locked is still the one the name leads to.
class FileLock {
 public:
  explicit FileLock(const std::string& file) {
    const int64_t deadline = MonotonicUs() + LockPatienceUs;
    while (fd_ < 0 && MonotonicUs() < deadline) {
      constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
      bool made = false;
      int fd = open(file.c_str(), flags);
      if (fd < 0 && errno == ENOENT) {
        fd = open(file.c_str(), flags | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) continue;  // made by another writer meanwhile
      }
      if (fd < 0) return;
      struct stat opened;
      if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return;
      }
      bool locked = false;
      while (!locked && MonotonicUs() < deadline) {
        locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK && errno != EINTR) break;
        if (!locked) usleep(LockPauseUs);
      }
      struct stat named;
      if (locked && stat(file.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
          named.st_ino == opened.st_ino) {
        fd_ = fd;
        created_ = made;
      } else {
        close(fd);
        if (!locked) return;  // held by someone else for too long: no write
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  // Takes the empty file away again when nothing was written into it.
  void UndoCreation(const std::string& file) {
    struct stat now, named;
    if (fd_ >= 0 && created_ && fstat(fd_, &now) == 0 && now.st_size == 0 &&
        stat(file.c_str(), &named) == 0 && named.st_ino == now.st_ino &&
        named.st_dev == now.st_dev) {
      unlink(file.c_str());
    }
  }

 private:
  int fd_ = -1;
  bool created_ = false;  // the file was made here, empty
};

}  // namespace

std::vector<bool> WritePrivateProfileStrings(
    std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries,
    const std::string& file) {
  std::vector<bool> written(entries.size(), false);
  section = TrimBlanks(section);
  if (!IsWritableName(section, false) || file.empty()) return written;

  // Write through a symbolic link to the file it names rather than replacing the link.
  std::string target = file;
  struct stat st;
  bool exists = lstat(file.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char* real = realpath(file.c_str(), nullptr);
    if (!real) return written;
    target = real;
    free(real);
    if (stat(target.c_str(), &st) != 0) return written;
  } else if (!exists && errno != ENOENT) {
    return written;
  }
  // We may run as root, where the kernel would allow anything: the owner's write bit of the
  // file and of its directory decide.
  if (exists && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))) return written;
  struct stat dirSt;
  std::string dir = DirectoryOf(target);
  if (stat(dir.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode) || !(dirSt.st_mode & S_IWUSR)) {
    return written;
  }

  FileLock lock(target);
  if (!lock.Held()) return written;
  // Read again under the lock: the file may have changed since it was looked at.
  const bool statted = stat(target.c_str(), &st) == 0;
  exists = statted && st.st_size > 0;
  std::string content;
  if (exists) {
    // Never what a snapshot saw: the write must start from the file as it is now.
    std::shared_ptr<const FileBytes> data = ReadSettingsFileNow(target);
    // Rewriting only the part we read would lose the rest of a huge file.
    if (!data || !data->complete) return written;
    content = data->bytes;
  }
  std::vector<bool> taken(entries.size(), false);
  bool any = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string_view key = TrimBlanks(entries[i].first);
    std::string_view value = entries[i].second;
    // A line break or NUL in any part would split or spoil the line written.
    if (!IsWritableName(key, true) || HasLineBreakOrNul(value)) continue;
    content = WithKey(content, section, key, value);
    taken[i] = any = true;
  }
  if (!any) {
    lock.UndoCreation(target);
    return written;
  }
  ForgetCachedFile();
  if (!ReplaceFileAtomically(target, content, statted ? &st : nullptr)) {
    lock.UndoCreation(target);
    return written;
  }
  return taken;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file) {
  return WritePrivateProfileStrings(section, {{std::string(key), std::string(value)}}, file)[0];
}

ProfileSnapshot::ProfileSnapshot() {
  ++tSnapshot.depth;
}

ProfileSnapshot::~ProfileSnapshot() {
  if (--tSnapshot.depth > 0) return;
  tSnapshot.valid = false;
  tSnapshot.path.clear();
  tSnapshot.data.reset();
}

std::optional<std::string> FindFileIgnoringCase(const std::string& dir, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  std::string prefix = dir.empty() ? std::string("./") : dir;
  if (prefix.back() != '/') prefix.push_back('/');
  struct stat st;
  if (lstat((prefix + name).c_str(), &st) == 0) return prefix + name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  // Of several case twins the one that sorts first bytewise wins, so the answer does not
  // depend on the order in which the host lists the directory.
  std::optional<std::string> best;
  while (dirent* entry = readdir(d)) {
    std::string_view entryName = entry->d_name;
    if (SameIgnoringAsciiCase(entryName, name) && (!best || entryName < *best)) best = entryName;
  }
  closedir(d);
  if (!best) return std::nullopt;
  return prefix + *best;
}

}  // namespace kova::host
