// The host-file sink: the shell's cp1252 text turned into UTF-8 with LF line ends, written
// in blocks so a long listing costs few system calls.
#include "textwindow/output_sink.h"

#include <unistd.h>

#include <cerrno>

#include "base/charset.h"

namespace kova::textwindow {
namespace {

constexpr size_t WriteBlock = 16 * 1024;

}  // namespace

void HostFileSink::Put(std::string_view piece) {
  for (char c : piece) {
    if (pendingCr_) {
      pendingCr_ = false;
      if (c == '\n') {
        held_ += '\n';
        continue;
      }
      held_ += '\r';
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      held_ += c;
    } else {
      // The five bytes cp1252 leaves undefined have no character to become.
      const char32_t cp = Cp1252ToUnicode(static_cast<uint8_t>(c));
      AppendUtf8(held_, cp == 0 ? char32_t{0xFFFD} : cp);
    }
  }
  if (held_.size() >= WriteBlock) WriteHeld();
}

void HostFileSink::Flush() {
  if (pendingCr_) {
    pendingCr_ = false;
    held_ += '\r';
  }
  WriteHeld();
}

void HostFileSink::WriteHeld() {
  std::string_view rest = held_;
  while (!rest.empty() && !failed_) {
    ssize_t n = write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  held_.clear();
}

}  // namespace kova::textwindow
