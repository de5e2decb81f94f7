// Text files read line by line: a line ends at CR (a following LF is part of the end), at
// a bare LF, or where the text ends; Ctrl+Z ends the text, and only 255 characters of a
// line are kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

constexpr size_t BufferSize = 16384;
constexpr size_t MostLine = 255;
constexpr char CtrlZ = 0x1A;

// Makes sure a character waits in the buffer; false at the end of the host file (a read
// error counts as the end: the text stops where it could no longer be read).
bool Fill(TextFile& f) {
  if (f.pos < f.end) return true;
  if (f.eof || f.fd < 0) return false;
  for (;;) {
    ssize_t n = read(f.fd, f.buffer.data(), f.buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f.eof = true;
      return false;
    }
    f.pos = 0;
    f.end = static_cast<size_t>(n);
    return true;
  }
}

}  // namespace

int Dos::DosOpenText(std::string_view path, TextFile& file) {
  DosCloseText(file);
  Resolved r = Resolve(path);
  if (r.error == DosFileNotFound) return DosFileNotFound;
  if (r.error != DosOk) return r.error == DosInvalidDrive ? DosInvalidDrive : DosPathNotFound;
  if (r.isRoot || S_ISDIR(r.st.st_mode)) return DosAccessDenied;
  int fd = open(r.HostPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? DosFileNotFound : ErrnoToDos(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return DosAccessDenied;
  }
  file.fd = fd;
  file.buffer.resize(BufferSize);
  return DosOk;
}

bool Dos::DosTextEnd(TextFile& file) {
  if (file.ctrlZ || !Fill(file)) return true;
  if (file.buffer[file.pos] == CtrlZ) file.ctrlZ = true;
  return file.ctrlZ;
}

std::string Dos::DosReadLine(TextFile& file) {
  std::string line;
  while (!file.ctrlZ && Fill(file)) {
    char c = file.buffer[file.pos];
    if (c == CtrlZ) {
      file.ctrlZ = true;
      break;
    }
    ++file.pos;
    if (c == '\r') {
      if (Fill(file) && file.buffer[file.pos] == '\n') ++file.pos;
      break;
    }
    if (c == '\n') break;
    if (line.size() < MostLine) line += c;
  }
  return line;
}

void Dos::DosCloseText(TextFile& file) {
  if (file.fd >= 0) close(file.fd);
  file = TextFile{};
}

}  // namespace kova::dos
