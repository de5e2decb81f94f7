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

void HostTextConverter::Append(std::string_view piece, std::string& out) {
  for (char c : piece) {
    if (pendingCr_) {
      pendingCr_ = false;
      if (c == '\n') {
        out += '\n';
        continue;
      }
      out += '\r';
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      // The five bytes cp1252 leaves undefined have no character to become.
      const char32_t cp = Cp1252ToUnicode(static_cast<uint8_t>(c));
      AppendUtf8(out, cp == 0 ? char32_t{0xFFFD} : cp);
    }
  }
}

void HostTextConverter::Finish(std::string& out) {
  if (pendingCr_) out += '\r';
  pendingCr_ = false;
}

void HostFileSink::Put(std::string_view piece) {
  converter_.Append(piece, held_);
  if (held_.size() >= WriteBlock) WriteHeld();
}

void HostFileSink::Flush() {
  converter_.Finish(held_);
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
