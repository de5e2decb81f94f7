// Opening redirection targets: the DOS layer decides what a name reaches and whether it
// may be written (it opens the file itself); the host descriptor is then reopened from
// the DOS handle, so what was checked is what is written.
#include "extensions/redirection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "dos/dos.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

namespace kova::extensions {
namespace {

// Files written beside their targets and not yet renamed: removed when the shell ends
// in the middle of a command (EXIT, a stop from the keyboard), so none is left behind.
std::vector<std::string>& PendingTemps() {
  static std::vector<std::string> temps;
  return temps;
}

void RemovePendingTemps() {
  for (const std::string& t : PendingTemps()) unlink(t.c_str());
}

void NotePending(const std::string& temp) {
  static const bool registered = (std::atexit(RemovePendingTemps), true);
  (void)registered;
  PendingTemps().push_back(temp);
}

void ForgetPending(const std::string& temp) {
  std::vector<std::string>& temps = PendingTemps();
  temps.erase(std::remove(temps.begin(), temps.end(), temp), temps.end());
}

// NUL and CON name the devices in any case, with or without a colon.
bool IsDevice(const std::string& name, const char* device) {
  std::string bare = name;
  if (!bare.empty() && bare.back() == ':') bare.pop_back();
  return shell::SameWord(device, bare.c_str());
}

// A host descriptor of the file open as a DOS handle, with the access asked for; the
// handle is closed.
int ReopenHandle(dos::Dos& dos, int handle, int flags) {
  std::string path = dos.HostPathOfHandle(handle);
  int fd = path.empty() ? -1 : open(path.c_str(), flags | O_CLOEXEC);
  dos.DosCloseFile(handle);
  return fd;
}

// The file an existing name leads to, links followed, and its directory.
std::string RealHost(dos::Dos& dos, const std::string& name) {
  std::optional<std::string> host = dos.HostPath(name);
  if (!host) return {};
  char buf[PATH_MAX];
  if (realpath(host->c_str(), buf) == nullptr) return {};
  return buf;
}

// An output file for > or >>: the target, checked and opened; false when it cannot be made.
bool OpenOutput(dos::Dos& dos, const std::string& name, bool append, OutputTarget& t,
                std::string& existing) {
  if (IsDevice(name, "NUL")) {
    t.kind = OutputTarget::Kind::Null;
    return true;
  }
  if (IsDevice(name, "CON")) {
    t.kind = OutputTarget::Kind::Window;
    return true;
  }
  t.kind = OutputTarget::Kind::File;
  int handle = -1;
  if (int error = dos.DosOpenFile(name, handle); error != dos::DosOk) {
    // No such file: DOS makes it, new and empty. One that is there but cannot be read
    // is left alone (making it would empty it).
    if (error != dos::DosFileNotFound) return false;
    if (dos.DosCreateFile(name, handle) != dos::DosOk) return false;
    const std::string path = dos.HostPathOfHandle(handle);
    int fd = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // The new file takes its name as its handle closes. A name something else took in the
    // meantime (a FIFO planted there) is no target: the file written must be the one named.
    const bool named = dos.DosCloseFile(handle) == dos::DosOk;
    t.createdHost = named ? RealHost(dos, name) : std::string();
    struct stat mine {
    }, there{};
    if (fd < 0 || t.createdHost.empty() || fstat(fd, &mine) != 0 ||
        stat(t.createdHost.c_str(), &there) != 0 || mine.st_dev != there.st_dev ||
        mine.st_ino != there.st_ino) {
      if (fd >= 0) close(fd);
      t.createdHost.clear();
      return false;
    }
    t.fd = fd;
    return true;
  }
  const uint8_t attr = dos.DosGetAttr(name);
  struct stat st;
  int readFd = ReopenHandle(dos, handle, O_RDONLY);
  bool regular = readFd >= 0 && fstat(readFd, &st) == 0 && S_ISREG(st.st_mode);
  if (readFd >= 0) close(readFd);
  if (!regular || (attr & dos::AttrReadOnly) != 0 || (attr & dos::AttrDirectory) != 0) return false;
  t.finalHost = RealHost(dos, name);
  if (t.finalHost.empty()) return false;
  existing = t.finalHost;
  if (append) {
    t.fd = open(t.finalHost.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return t.fd >= 0;
  }
  // Beside the file, in its own directory, so the rename stays on one file system.
  std::string temp = t.finalHost.substr(0, t.finalHost.rfind('/') + 1) + ".kova-XXXXXX";
  t.fd = mkostemp(temp.data(), O_CLOEXEC);
  if (t.fd < 0) return false;
  t.tempHost = temp;
  NotePending(temp);
  if (fchmod(t.fd, st.st_mode & 07777) != 0) {
    // The copy keeps the file's permissions or is not made at all.
    close(t.fd);
    t.fd = -1;
    unlink(temp.c_str());
    ForgetPending(temp);
    t.tempHost.clear();
    return false;
  }
  return true;
}

}  // namespace

CommandFiles& CommandFiles::operator=(CommandFiles&& other) noexcept {
  if (this != &other) {
    Abandon();
    inFd = other.inFd;
    outputs_ = std::move(other.outputs_);
    out_ = other.out_;
    err_ = other.err_;
    existing_ = std::move(other.existing_);
    other.inFd = -1;
    other.outputs_.clear();
    other.out_ = other.err_ = -1;
  }
  return *this;
}

std::string CommandFiles::Open(shell::Shell& shell, const SimpleCommand& command) {
  dos::Dos& dos = *shell.dos;
  for (const Redirection& r : command.redirections) {
    if (r.kind == RedirectKind::ErrorToOutput) {
      err_ = out_;
      continue;
    }
    if (r.kind == RedirectKind::Input) {
      if (inFd >= 0) close(inFd);
      inFd = -1;
      if (IsDevice(r.target, "CON")) continue;  // the keyboard, as without it
      int handle = -1;
      if (IsDevice(r.target, "NUL")) {
        inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      } else if (dos.DosOpenFile(r.target, handle) == dos::DosOk) {
        inFd = ReopenHandle(dos, handle, O_RDONLY);
      }
      if (inFd < 0) {
        Abandon();
        return FileNotFound + r.target;
      }
      continue;
    }
    const bool append = r.kind == RedirectKind::Append || r.kind == RedirectKind::ErrorAppend;
    OutputTarget t;
    std::string existing;
    const bool made = OpenOutput(dos, r.target, append, t, existing);
    outputs_.push_back(std::move(t));
    if (!made) {
      Abandon();
      return FileCreationError + r.target;
    }
    if (!existing.empty()) existing_.push_back(existing);
    const int index = static_cast<int>(outputs_.size()) - 1;
    if (r.kind == RedirectKind::Output || r.kind == RedirectKind::Append) {
      out_ = index;
    } else {
      err_ = index;
    }
  }
  return {};
}

int CommandFiles::OutFd() const {
  return out_ < 0 ? -1 : outputs_[out_].fd;
}
int CommandFiles::ErrFd() const {
  return err_ < 0 ? -1 : outputs_[err_].fd;
}

OutputTarget::Kind CommandFiles::OutKind() const {
  return out_ < 0 ? OutputTarget::Kind::Window : outputs_[out_].kind;
}
OutputTarget::Kind CommandFiles::ErrKind() const {
  return err_ < 0 ? OutputTarget::Kind::Window : outputs_[err_].kind;
}

std::vector<std::string> CommandFiles::ExistingTargets() const {
  return existing_;
}

void CommandFiles::Finish() {
  if (inFd >= 0) close(inFd);
  inFd = -1;
  for (OutputTarget& t : outputs_) {
    if (t.fd >= 0) close(t.fd);
    t.fd = -1;
    if (!t.tempHost.empty() && rename(t.tempHost.c_str(), t.finalHost.c_str()) != 0) {
      unlink(t.tempHost.c_str());
    }
    if (!t.tempHost.empty()) ForgetPending(t.tempHost);
  }
  outputs_.clear();
  existing_.clear();
  out_ = err_ = -1;
}

void CommandFiles::Abandon() {
  if (inFd >= 0) close(inFd);
  inFd = -1;
  for (OutputTarget& t : outputs_) {
    if (t.fd >= 0) close(t.fd);
    t.fd = -1;
    if (!t.tempHost.empty()) {
      unlink(t.tempHost.c_str());
      ForgetPending(t.tempHost);
    }
    if (!t.createdHost.empty()) unlink(t.createdHost.c_str());
  }
  outputs_.clear();
  existing_.clear();
  out_ = err_ = -1;
}

}  // namespace kova::extensions
