// The history file on the host. Every open is non-blocking and checked to be a regular
// file, so a FIFO or device put in its place is skipped, never waited on. The file is never
// cut in place: a trimmed copy is written beside it and renamed over it, under the lock.
#include "shell/history_file.h"
#include "base/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#include "base/ascii.h"

namespace kova::shell {
namespace {

// Another copy holds the lock only while it writes a line (and now and then trims the
// file); a lock held for longer than this, by whatever holds it, is not waited for: the
// line is then not kept. The wait polls, so a hung holder never hangs the shell.
constexpr auto MostLockWait = std::chrono::seconds(5);

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The last HistoryReadBytes of an open regular file, from the start of a line.
std::string ReadEnd(int fd, const struct stat& st) {
  off_t size = st.st_size;
  off_t from = size > static_cast<off_t>(HistoryReadBytes) ? size - HistoryReadBytes : 0;
  std::string text(static_cast<size_t>(size - from), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = pread(fd, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  if (from > 0) {
    // The read began inside a line: that line is not whole, so it goes.
    size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t next = end + 1;
    // A file edited on another system ends its lines in CR LF: that CR ends the line too.
    if (end > start && text[end - 1] == '\r') --end;
    if (end > start) lines.emplace_back(text, start, end - start);
    start = next;
  }
  if (lines.size() > KeptHistoryLines) {
    lines.erase(lines.begin(), lines.end() - static_cast<ptrdiff_t>(KeptHistoryLines));
  }
  return lines;
}

// Makes each missing directory of dir, private to the user.
bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LockWithin(int fd, std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A copy killed while it trimmed leaves its temporary beside the file: the file's name
// after ".kova-trim-", then six letters or digits as mkostemp makes them, a name no user
// file has by chance. One older than this is no copy's work in hand, since a trim takes
// milliseconds, and goes at the next trim.
constexpr time_t StaleTemporarySeconds = 60;
constexpr std::string_view TrimPrefix = ".kova-trim-";

bool IsTemporaryName(std::string_view name, std::string_view base) {
  const size_t stem = TrimPrefix.size() + base.size();
  if (name.size() != stem + 7 || name.substr(0, TrimPrefix.size()) != TrimPrefix ||
      name.substr(TrimPrefix.size(), base.size()) != base || name[stem] != '.') {
    return false;
  }
  for (char c : name.substr(stem + 1)) {
    if (!IsAsciiLetter(c) && (c < '0' || c > '9')) return false;
  }
  return true;
}

void SweepStaleTemporaries(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string_view base = std::string_view(path).substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  time_t now = time(nullptr);
  while (dirent* e = readdir(d)) {
    if (!IsTemporaryName(e->d_name, base)) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (now - st.st_mtime < StaleTemporarySeconds) continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// With the lock held: the file's last lines written beside it and renamed over it.
void Trim(const std::string& path, const std::vector<std::string>& lines) {
  SweepStaleTemporaries(path);
  const size_t slash = path.rfind('/');
  std::string temp =
      path.substr(0, slash + 1) + std::string(TrimPrefix) + path.substr(slash + 1) + ".XXXXXX";
  int raw = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (raw < 0) return;
  Fd fd(raw);
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  if (!WriteAll(fd.get(), text) || fsync(fd.get()) != 0 ||
      rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
  }
}

}  // namespace

std::string HistoryFilePath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/kova/history";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/kova/history";
  return {};
}

std::vector<std::string> HistoryFile::ReadLines() const {
  if (path_.empty()) return {};
  Fd fd(open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return SplitLines(ReadEnd(fd.get(), st));
}

bool HistoryFile::Append(const std::string& line) {
  if (path_.empty() || line.empty() || line.find('\n') != std::string::npos) return false;
  size_t slash = path_.rfind('/');
  if (slash == std::string::npos || !MakeDirectories(path_.substr(0, slash))) return false;
  // A copy that trims renames a new file over the path while this one waits for the lock:
  // the line then goes into the new file, opened afresh.
  auto until =
      std::chrono::steady_clock::now() + (lockStuck_ ? std::chrono::seconds(0) : MostLockWait);
  do {
    Fd fd(open(path_.c_str(),
               O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    lockStuck_ = !LockWithin(fd.get(), until);
    if (lockStuck_) return false;
    struct stat now;
    if (stat(path_.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
      continue;
    }
    if (fstat(fd.get(), &st) != 0) return false;
    if ((st.st_mode & 07777) != 0600 && st.st_uid == geteuid()) fchmod(fd.get(), 0600);
    std::string text = line + '\n';
    if (!WriteAll(fd.get(), text)) {
      // Our own half-written line goes again; the lines before it are as they were.
      bool undone = ftruncate(fd.get(), st.st_size) == 0;
      (void)undone;  // nothing more can be done about a file that takes no change
      return false;
    }
    if (fstat(fd.get(), &st) != 0) return true;
    // Each line is two bytes at least, so a small file cannot hold too many. The slack lets
    // a full file take many lines as appends before one rewrite cuts it back.
    constexpr size_t MostLines = KeptHistoryLines + HistorySlackLines;
    if (static_cast<size_t>(st.st_size) > 2 * MostLines) {
      std::string all = ReadEnd(fd.get(), st);
      size_t count = 0;
      for (char c : all) count += c == '\n';
      if (count > MostLines || static_cast<size_t>(st.st_size) > HistoryReadBytes) {
        Trim(path_, SplitLines(all));
      }
    }
    return true;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace kova::shell
