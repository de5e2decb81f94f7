// The profile (INI) service: reads settings files line by line without keeping a copy of
// their structure, and rewrites them atomically with every line it does not change kept
// byte for byte. Which file holds which settings is the callers' business.
#include "host/profile.h"

#include <dirent.h>
#include <fcntl.h>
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
    size_t lead = 0;
    while (lead < rest.size() && IsBlank(rest[lead])) ++lead;
    line.value = TrimBlanks(rest);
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
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

// The last settings file read, kept while the file on disk is the same one unchanged
// (device, inode, size and both time stamps), since start-up reads many keys of one file.
// A file that changed less than this long before it was read is not kept: a second change
// inside one time stamp tick would go unseen.
constexpr int64_t SettleNs = 50'000'000;

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtim{}, ctim{};

  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtim.tv_sec == o.mtim.tv_sec &&
           mtim.tv_nsec == o.mtim.tv_nsec && ctim.tv_sec == o.ctim.tv_sec &&
           ctim.tv_nsec == o.ctim.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct ReadCache {
  std::mutex lock;
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const FileBytes> data;
};

ReadCache& TheReadCache() {
  static ReadCache cache;
  return cache;
}

void ForgetCachedFile() {
  ReadCache& cache = TheReadCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.path.clear();
  cache.data.reset();
}

std::shared_ptr<const FileBytes> ReadSettingsFile(const std::string& file) {
  ReadCache& cache = TheReadCache();
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.data && cache.path == file && cache.stamp == StampOf(st)) return cache.data;
  }
  std::optional<FileBytes> read = ReadFileBytes(file);
  if (!read) return nullptr;
  auto data = std::make_shared<const FileBytes>(std::move(*read));
  // Kept only when the file was, after reading, still the one stamped before, and settled.
  struct stat after;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  auto age = [&now](const timespec& t) {
    return (int64_t(now.tv_sec) - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
  };
  std::lock_guard<std::mutex> hold(cache.lock);
  if (stat(file.c_str(), &after) == 0 && StampOf(after) == StampOf(st) &&
      age(st.st_mtim) >= SettleNs && age(st.st_ctim) >= SettleNs) {
    cache.path = file;
    cache.stamp = StampOf(st);
    cache.data = data;
  } else {
    cache.path.clear();
    cache.data.reset();
  }
  return data;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Replaces target with content: a temporary file beside it, synced, then renamed over it.
// The old file's mode and owner carry over; on any failure the temporary file goes away.
bool ReplaceFileAtomically(const std::string& target, std::string_view content,
                           const struct stat* old) {
  std::string dir = DirectoryOf(target);
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp =
        dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  if (ok && old) {
    ok = fchmod(fd, old->st_mode & 07777) == 0;
    // Keep the owner when we may (root rewriting another user's file); not fatal.
    if (ok && (old->st_uid != geteuid() || old->st_gid != getegid())) {
      [[maybe_unused]] int ignored = fchown(fd, old->st_uid, old->st_gid);
    }
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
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
  bool blankEnd = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                     value.back() == ' ' || value.back() == '\t');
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

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  // A line break or NUL in any part would split or spoil the line written.
  if (!IsWritableName(section, false) || !IsWritableName(key, true) || HasLineBreakOrNul(value) ||
      file.empty()) {
    return false;
  }

  // Write through a symbolic link to the file it names rather than replacing the link.
  std::string target = file;
  struct stat st;
  bool exists = lstat(file.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char* real = realpath(file.c_str(), nullptr);
    if (!real) return false;
    target = real;
    free(real);
    if (stat(target.c_str(), &st) != 0) return false;
  } else if (!exists && errno != ENOENT) {
    return false;
  }
  // We may run as root, where the kernel would allow anything: the owner's write bit of the
  // file and of its directory decide.
  if (exists && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))) return false;
  struct stat dirSt;
  std::string dir = DirectoryOf(target);
  if (stat(dir.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode) || !(dirSt.st_mode & S_IWUSR)) {
    return false;
  }

  std::string content;
  if (exists) {
    std::shared_ptr<const FileBytes> data = ReadSettingsFile(target);
    // Rewriting only the part we read would lose the rest of a huge file.
    if (!data || !data->complete) return false;
    content = data->bytes;
  }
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
  ForgetCachedFile();
  return ReplaceFileAtomically(target, updated, exists ? &st : nullptr);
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
