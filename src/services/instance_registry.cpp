// The instance registry file: read and written whole under an exclusive flock on a lock
// file beside it. Text that fits in one page is written over the file in place with one
// write (all of it or none reaches the file, even if the copy is killed) and ends in an
// end line, so what is left of a longer old text past it is never read; longer text goes
// to a new file renamed over the old one. Renaming over a file costs ext4 a flush of
// about a millisecond, paid at every start otherwise. Entries of copies that died without
// counting out are dropped whenever a copy looks, and a program whose last copy is gone
// leaves nothing behind.
#include "services/instance_registry.h"
#include "base/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/monotonic_clock.h"

namespace kova::host {
namespace {

constexpr const char* Header = "kova-instances 2";
constexpr const char* EndLine = "end";  // older copies wrote none: the text ran to the end
constexpr size_t InPlaceBytes = 4096;   // one page: a single write of it is never torn
constexpr size_t MostBytes = 1 << 16;   // a larger file is not ours: read no further
// A copy holds the lock for some microseconds, so the first waits are short; one stuck
// holding it stalls us 2 s at most.
constexpr auto LockPatience = std::chrono::seconds(2);
constexpr useconds_t FirstLockWait = 100, LongestLockWait = 10000;

// Reads at most `most` bytes of a small file (already opened); false on a read error.
bool ReadAll(int fd, std::string& out, size_t most) {
  char buf[4096];
  while (out.size() < most) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (out.size() > most) out.resize(most);
  return true;
}

// The words of a line split at spaces; more than `most` words give none (not our line).
std::vector<std::string_view> Words(std::string_view line, size_t most) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) break;
    size_t end = std::min(line.find(' '), line.size());
    if (out.size() == most) return {};
    out.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return out;
}

// An unsigned decimal number of at most 19 digits.
std::optional<uint64_t> Number(std::string_view word) {
  if (word.empty() || word.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

std::string InstanceRegistry::ProgramKey(const std::string& program) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : program) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

namespace {

bool ProcMounted() {
  return access("/proc/self/stat", R_OK) == 0;
}

// The state letter and start time from /proc/PID/stat; false when it cannot be read.
bool ProcessState(pid_t pid, char& state, uint64_t& started) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  bool ok = ReadAll(fd, text, 4096);
  close(fd);
  if (!ok) return false;
  // The command name in parentheses may hold anything; the fields follow the last ')'.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::vector<std::string_view> fields;
  std::string_view rest(text);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    size_t end = rest.find(' ');
    if (rest.empty()) break;
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // fields[0] is the state (the third field of the line), fields[19] the start time.
  if (fields.size() < 20 || fields[0].empty()) return false;
  state = fields[0][0];
  std::string start(fields[19]);
  started = std::strtoull(start.c_str(), nullptr, 10);
  return true;
}

}  // namespace

uint64_t ProcessStartTime(pid_t pid) {
  char state = 0;
  uint64_t started = 0;
  if (!ProcessState(pid, state, started)) return 0;
  return started;
}

bool CopyAlive(pid_t pid, uint64_t started) {
  if (pid <= 0) return false;
  // EPERM means the pid belongs to another user now: not one of our copies.
  if (kill(pid, 0) != 0) return false;
  char state = 0;
  uint64_t now = 0;
  if (!ProcessState(pid, state, now)) return !ProcMounted();
  if (state == 'Z' || state == 'X') return false;  // killed, not yet reaped
  // An entry without a start time proves nothing about who runs under its pid now (pid 1
  // always runs): it would count for ever.
  return now == started;
}

bool InstanceRegistry::PrivateDirectory(const std::string& dir) {
  struct stat st;
  if (dir.empty() || lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string InstanceRegistry::DefaultDirectory() {
  std::string run = "/run/user/" + std::to_string(geteuid());
  if (PrivateDirectory(run)) return run;
  std::string tmp = "/tmp/kova-" + std::to_string(geteuid());
  if (PrivateDirectory(tmp)) return tmp;
  mkdir(tmp.c_str(), 0700);  // made by someone else meanwhile is fine: it is checked below
  if (PrivateDirectory(tmp)) return tmp;
  return "";
}

InstanceRegistry::InstanceRegistry(const std::string& dir, const std::string& program)
    : InstanceRegistry(dir, program, getpid()) {}

InstanceRegistry::InstanceRegistry(const std::string& dir, const std::string& program, pid_t pid)
    : key_(ProgramKey(program)) {
  self_.pid = pid;
  self_.started = ProcessStartTime(pid);
  std::string where = dir.empty() ? DefaultDirectory() : dir;  // the default is checked
  if (!dir.empty()) {
    mkdir(where.c_str(), 0700);
    if (!PrivateDirectory(where)) return;
  }
  if (where.empty()) return;
  int fd = open((where + "/kova-instances.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                0600);
  if (fd < 0) return;
  lockFd_ = fd;
  dir_ = where;
}

InstanceRegistry::~InstanceRegistry() {
  if (joined_) Leave();
  if (lockFd_ >= 0) close(lockFd_);
}

void InstanceRegistry::Begin() {
  if (depth_++ > 0) return;
  dirty_ = false;
  if (!Shared()) return;
  locked_ = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point giveUp{};
  useconds_t wait = FirstLockWait;
  while (!(locked_ = flock(lockFd_, LOCK_EX | LOCK_NB) == 0)) {
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    Clock::time_point now = Clock::now();
    if (giveUp == Clock::time_point{}) {
      giveUp = now + LockPatience;
    } else if (now >= giveUp) {
      break;
    }
    usleep(wait);
    wait = std::min(wait * 2, LongestLockWait);
  }
  Load();
  DropDeadCopies();
}

void InstanceRegistry::End() {
  if (depth_ == 0 || --depth_ > 0) return;
  if (!Shared()) return;
  if (dirty_ && locked_) Store();
  dirty_ = false;
  if (dataFd_ >= 0) close(dataFd_);
  dataFd_ = -1;
  if (locked_) flock(lockFd_, LOCK_UN);
  locked_ = false;
}

namespace {

InstanceRegistry::FileStamp StampOf(const struct stat& st) {
  return {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
}

}  // namespace

void InstanceRegistry::Load() {
  // What is not in the file is nobody's: a missing or foreign file registers no copy.
  programs_.clear();
  seen_ = FileStamp{};
  // Held open under the lock, to be written over in place. O_NONBLOCK: a FIFO put in its
  // place must not hang the start.
  int fd =
      open(DataPath().c_str(), (locked_ ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  std::string text;
  const int flags = fcntl(fd, F_GETFL);
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flags >= 0 &&
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && ReadAll(fd, text, MostBytes);
  if (!ok || !locked_) {
    close(fd);
  } else {
    dataFd_ = fd;
  }
  if (!ok) return;
  seen_ = StampOf(st);
  std::string_view all(text);
  bool first = true;
  while (!all.empty()) {
    size_t nl = all.find('\n');
    std::string_view line = all.substr(0, nl);
    all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
    if (first) {
      if (line != Header) return;  // not a file of ours: start afresh
      first = false;
      continue;
    }
    if (line == EndLine) break;  // what follows is left from a longer text before
    std::vector<std::string_view> w = Words(line, 6);
    if (w.size() < 3 || w[1].size() != 16) continue;
    std::vector<uint64_t> n;
    for (size_t i = 2; i < w.size(); ++i) {
      std::optional<uint64_t> v = Number(w[i]);
      if (!v) break;
      n.push_back(*v);
    }
    if (n.size() != w.size() - 2) continue;
    std::string key(w[1]);
    if (w[0] == "background" && n.size() == 3) {
      for (int i = 0; i < 3; ++i) programs_[key].words[1 + i] = static_cast<uint16_t>(n[i]);
    } else if (w[0] == "icon" && n.size() == 1) {
      programs_[key].words[ClassWordIcon] = static_cast<uint16_t>(n[0]);
    } else if (w[0] == "copy" && n.size() == 2 && n[0] > 0 && n[0] <= INT32_MAX) {
      programs_[key].copies.push_back(Copy{static_cast<pid_t>(n[0]), n[1]});
    }
  }
}

void InstanceRegistry::Store() {
  std::string text = std::string(Header) + "\n";
  for (const auto& [key, p] : programs_) {
    if (p.copies.empty()) continue;  // a program no copy runs starts afresh next time
    text += "background " + key + " " + std::to_string(p.words[1]) + " " +
            std::to_string(p.words[2]) + " " + std::to_string(p.words[3]) + "\n";
    text += "icon " + key + " " + std::to_string(p.words[ClassWordIcon]) + "\n";
    for (const Copy& c : p.copies) {
      text += "copy " + key + " " + std::to_string(c.pid) + " " + std::to_string(c.started) + "\n";
    }
  }
  text += std::string(EndLine) + "\n";
  if (text.size() <= InPlaceBytes && inPlace_ && StoreInPlace(text)) return;
  std::string temp = DataPath() + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = WriteAll(fd, text);
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), DataPath().c_str()) != 0) {
    unlink(temp.c_str());
    return;
  }
  struct stat st;
  if (stat(DataPath().c_str(), &st) == 0) seen_ = StampOf(st);
}

bool InstanceRegistry::StoreInPlace(const std::string& text) {
  if (dataFd_ < 0) {
    // No file yet (or an odd one, which the rename below replaces).
    if (seen_ != FileStamp{}) return false;
    dataFd_ = open(DataPath().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (dataFd_ < 0) return false;
  }
  // One write of one page from its start: a copy killed meanwhile leaves the old text or
  // the new one, never a mix. A shorter text leaves the old tail past its end line until
  // the file is cut.
  ssize_t n = pwrite(dataFd_, text.data(), text.size(), 0);
  if (n != static_cast<ssize_t>(text.size())) return false;  // the rename writes it whole
  off_t size = static_cast<off_t>(text.size());
  if (seen_.size > size && ftruncate(dataFd_, size) != 0) return false;
  // A rename gives every text a new inode, which is how other copies tell that it
  // changed; written in place, it is the time of the change instead. The clock the
  // file system stamps with moves in steps of milliseconds, so two changes could share
  // one: each is given a time of its own, later than the last.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < seen_.sec || (now.tv_sec == seen_.sec && now.tv_nsec <= seen_.nsec)) {
    now.tv_sec = seen_.sec;
    now.tv_nsec = seen_.nsec + 1;
    if (now.tv_nsec >= 1000000000) now.tv_sec += 1, now.tv_nsec = 0;
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, now};
  struct stat st;
  if (futimens(dataFd_, times) != 0 || fstat(dataFd_, &st) != 0) return false;
  if (st.st_mtim.tv_sec != now.tv_sec || st.st_mtim.tv_nsec != now.tv_nsec) {
    // A file system that keeps coarser times cannot tell the changes apart this way.
    inPlace_ = false;
    return false;
  }
  seen_ = StampOf(st);
  return true;
}

void InstanceRegistry::DropDeadCopies() {
  for (auto& [key, p] : programs_) {
    std::vector<Copy> live;
    for (const Copy& c : p.copies) {
      bool duplicate = false;
      for (const Copy& l : live)
        duplicate = duplicate || (l.pid == c.pid && l.started == c.started);
      if (duplicate) continue;
      bool self = key == key_ && IsSelf(c);
      if (self ? joined_ : CopyAlive(c.pid, c.started)) live.push_back(c);
    }
    if (live.size() != p.copies.size()) dirty_ = true;
    p.copies.swap(live);
  }
}

int InstanceRegistry::OtherLiveCopies() {
  int n = 0;
  for (const Copy& c : Own().copies) n += IsSelf(c) ? 0 : 1;
  return n;
}

bool InstanceRegistry::Join() {
  Begin();
  bool first = OtherLiveCopies() == 0;
  if (Shared() && !joined_) {
    Own().copies.push_back(self_);
    dirty_ = true;
  }
  joined_ = true;
  End();
  return first;
}

void InstanceRegistry::Leave() {
  Begin();
  std::vector<Copy>& copies = Own().copies;
  std::vector<Copy> rest;
  for (const Copy& c : copies) {
    if (!IsSelf(c)) rest.push_back(c);
  }
  if (rest.size() != copies.size()) dirty_ = true;
  copies.swap(rest);
  joined_ = false;
  End();
}

uint16_t InstanceRegistry::Get(int index) {
  if (index < 0 || index >= ClassWordStoreSize) return 0;
  Begin();
  uint16_t value = Own().words[index];
  if (index == 0 && Shared()) value = static_cast<uint16_t>(OtherLiveCopies());
  End();
  return value;
}

void InstanceRegistry::Set(int index, uint16_t value) {
  if (index < 0 || index >= ClassWordStoreSize || (index == 0 && Shared())) return;
  Begin();
  uint16_t& word = Own().words[index];
  if (word != value) dirty_ = true;
  word = value;
  End();
}

void InstanceRegistry::Lock() {
  Begin();
}

void InstanceRegistry::Unlock() {
  End();
}

bool InstanceRegistry::MayHaveChanged() {
  if (!Shared()) return false;
  // Asked on every paint, so the coarse clock is read: a fraction of the precise one's
  // cost, and its few milliseconds of grain are nothing beside the interval.
  int64_t nowMs = MonotonicMs(CLOCK_MONOTONIC_COARSE);
  if (looked_ && nowMs - lastLookMs_ < lookEvery_.count()) return false;
  looked_ = true;
  lastLookMs_ = nowMs;
  struct stat st;
  FileStamp stamp;
  if (stat(DataPath().c_str(), &st) == 0) stamp = StampOf(st);
  return !(stamp == seen_);
}

}  // namespace kova::host
