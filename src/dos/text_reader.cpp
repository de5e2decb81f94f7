// Text files read line by line: a line ends at CR (a following LF is part of the end), at
// a bare LF, or where the text ends; Ctrl+Z ends the text, and only 255 characters of a
// line are kept, the rest passed over in steps. A line in UTF-8 comes out in the Windows
// character set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>

#include "base/charset.h"
#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

constexpr size_t BufferSize = 16384;
constexpr size_t MostLine = 255;
// Bytes kept of a line: 255 characters of UTF-8 take at most four bytes each.
constexpr size_t MostLineBytes = 4 * MostLine;
constexpr char CtrlZ = 0x1A;
constexpr size_t ScanStretch = 512;

// A line written in UTF-8 (valid, with at least one sequence of several bytes) in the
// Windows character set, '?' for each character it lacks, cut to 255 characters; nothing
// for any other line, which is shown byte for byte. A line cut short may end inside a
// sequence: that end is not held against it.
std::optional<std::string> FromUtf8(std::string_view bytes, bool cut) {
  bool multi = false;
  for (unsigned char c : bytes) multi = multi || c >= 0x80;
  if (!multi) return std::nullopt;
  std::string shown;
  while (!bytes.empty()) {
    char32_t cp = 0;
    const int length = DecodeUtf8(bytes, cp);
    if (length == 0 && cut) break;
    if (length <= 0) return std::nullopt;
    bytes.remove_prefix(static_cast<size_t>(length));
    if (shown.size() < MostLine) {
      std::optional<uint8_t> byte = UnicodeToCp1252(cp);
      shown += byte ? static_cast<char>(*byte) : '?';
    }
  }
  return shown;
}

// The first byte from `from` up to `to` that ends a line (CR, LF or Ctrl+Z), else `to`;
// high is set when a byte before it lies past ASCII. Sixteen bytes are looked at a step.
const char* LineEnd(const char* from, const char* to, bool& high) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), z = _mm_set1_epi8(CtrlZ);
  for (; to - from >= 16; from += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                               _mm_cmpeq_epi8(v, z));
    unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(hit));
    unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (ends != 0) {
      int at = std::countr_zero(ends);
      if (highs & ((1u << at) - 1)) high = true;
      return from + at;
    }
    if (highs != 0) high = true;
  }
#endif
  for (; from < to; ++from) {
    if (*from == '\r' || *from == '\n' || *from == CtrlZ) return from;
    if (static_cast<unsigned char>(*from) >= 0x80) high = true;
  }
  return to;
}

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

// Takes the line end at the reading place (CR, LF or Ctrl+Z) and a LF after a CR. Ctrl+Z
// is left where it is: the text ends there.
void EndLine(TextFile& f, char end) {
  if (end == CtrlZ) {
    f.ctrlZ = true;
    return;
  }
  ++f.pos;
  if (end == '\r' && Fill(f) && f.buffer[f.pos] == '\n') ++f.pos;
}

// Passes over at most LineStep bytes of the rest of a line cut short, up to and with its
// end; skipping stays set while the line goes on.
void SkipLineRest(TextFile& f) {
  size_t passed = 0;
  while (passed < Dos::LineStep) {
    if (f.ctrlZ || !Fill(f)) {
      f.skipping = false;
      return;
    }
    const char* from = f.buffer.data() + f.pos;
    const char* to = f.buffer.data() + f.end;
    bool high = false;
    const char* stop = LineEnd(from, to, high);
    const size_t n = static_cast<size_t>(stop - from);
    f.pos += n;
    passed += n;
    if (stop != to) {
      EndLine(f, *stop);
      f.skipping = false;
      return;
    }
  }
}

}  // namespace

int Dos::DosOpenText(std::string_view path, TextFile& file) {
  DosCloseText(file);
  Resolved r = Resolve(path);
  if (r.error == DosFileNotFound) return DosFileNotFound;
  if (r.error == DosInvalidDrive || r.error == DosAccessDenied) return r.error;
  if (r.error != DosOk) return DosPathNotFound;
  if (r.isRoot || S_ISDIR(r.st.st_mode)) return DosAccessDenied;
  int fd = r.root->Open(r.HostPath(), ReadFlags);
  if (fd < 0) return errno == ENOENT ? DosFileNotFound : HostErrorToDos(errno);
  // The name may lead to something else by now (a FIFO swapped in): what was opened is
  // what counts.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadBlocking(fd)) {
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
  std::string line, rest;
  while (file.skipping) DosReadLine(file, rest);
  DosReadLine(file, line);
  while (file.skipping) DosReadLine(file, rest);
  return line;
}

bool Dos::DosReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (file.skipping) {
    SkipLineRest(file);
    return false;
  }
  bool cut = false;
  bool high = false;  // a byte of the line lies past ASCII
  // The buffer is searched a stretch at a time for the first byte that ends the line, and
  // each stretch kept in one piece: a line costs one search, not a step per byte.
  while (!file.ctrlZ && Fill(file)) {
    const char* from = file.buffer.data() + file.pos;
    // A stretch of at most ScanStretch bytes: a file whose lines end only in CR is never
    // searched to the buffer's end for an LF at every line.
    const char* to = file.buffer.data() + std::min(file.end, file.pos + ScanStretch);
    const char* stop = LineEnd(from, to, high);
    size_t n = static_cast<size_t>(stop - from);
    size_t keep = std::min(n, MostLineBytes - line.size());
    line.append(from, keep);
    if (keep < n) {
      // What is shown of the line is known: the rest is passed over by the next calls,
      // so that a line with no end in sight is never read in one go.
      file.pos += keep;
      cut = true;
      file.skipping = true;
      break;
    }
    file.pos += n;
    if (stop == to) continue;  // the line goes on past this stretch
    EndLine(file, *stop);
    break;
  }
  if (high) {
    if (std::optional<std::string> shown = FromUtf8(line, cut)) {
      line = std::move(*shown);
      return true;
    }
  }
  if (line.size() > MostLine) line.resize(MostLine);
  return true;
}

void Dos::DosCloseText(TextFile& file) {
  if (file.fd >= 0) close(file.fd);
  file = TextFile{};
}

}  // namespace kova::dos
