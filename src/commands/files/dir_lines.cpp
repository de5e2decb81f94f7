// DIR's lines, written the one way for every form of the listing.
#include "commands/files/dir_lines.h"

#include <algorithm>
#include <cstdint>

#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/messages.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr const char* DirMark = " <DIR>   ";

// Digits of value right-aligned in a field of width (more when it needs them), padded
// with fill; snprintf's parsing of a format cost a tenth of a DIR.
void AppendNumber(std::string& line, uint64_t value, size_t width, char fill) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (n < width) line.append(width - n, fill);
  while (n > 0) line.push_back(digits[--n]);
}

// The date and time columns of a packed time, the text last made kept for the next.
struct DateColumns {
  bool made = false;
  dos::PackedDateTime time = 0;
  std::string text;

  const std::string& Of(dos::PackedDateTime packed) {
    if (made && packed == time) return text;
    const dos::FileDateTime t = dos::Dos::DosUnpackTime(packed);
    text.clear();
    AppendNumber(text, t.Month, 4, ' ');
    text.push_back('-');
    AppendNumber(text, t.Day, 2, '0');
    text.push_back('-');
    AppendNumber(text, t.Year, 0, ' ');
    AppendNumber(text, t.Hour, 4, ' ');
    text.push_back(':');
    AppendNumber(text, t.Minute, 2, '0');
    made = true;
    time = packed;
    return text;
  }
};

}  // namespace

void AppendNameColumn(std::string& line, std::string_view name) {
  const size_t start = line.size();
  if (!name.empty() && name[0] == '.') {
    line.append(name);
  } else {
    const size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    line.append(base.substr(0, 8));
    line.resize(start + 9, ' ');
    line.append(ext.substr(0, 3));
  }
  if (line.size() < start + 12) line.resize(start + 12, ' ');
}

void AppendEntryLine(std::string& line, const dos::FindRecord& rec) {
  AppendNameColumn(line, rec.Name);
  if (rec.Attr == dos::AttrDirectory) {
    line.append(DirMark);
  } else if (rec.Size > 999'999'999) {
    // A size wider than its column keeps one blank from the name before it.
    line.push_back(' ');
    AppendNumber(line, rec.Size, 0, ' ');
  } else {
    AppendNumber(line, rec.Size, 9, ' ');
  }
  // Entries listed together mostly share their time: its text is made once.
  thread_local DateColumns dates;
  line.append(dates.Of(rec.Time));
}

bool WriteDirHeader(shell::Shell& sh, const std::string& pattern) {
  if (!WriteVolumeLine(sh, pattern)) return false;
  WriteDirectoryOf(sh, pattern);
  return true;
}

bool WriteVolumeLine(shell::Shell& sh, const std::string& pattern) {
  dos::Dos& dos = *sh.dos;
  FindVolumeLabel(dos, pattern, sh.search);
  const int labelResult = dos.LastDosError();
  if (pattern.empty() || (labelResult != dos::DosOk && labelResult != dos::DosNoMoreFiles)) {
    sh.Out().Write(InvalidDriveMessage).EndLine();
    return false;
  }
  auto& out = sh.Out();
  out.Write(" Volume in drive ").Write(pattern[0]);
  if (labelResult == dos::DosOk)
    out.Write(" is ").Write(sh.search.Name);
  else
    out.Write(" has no label");
  out.EndLine();
  return true;
}

void WriteDirectoryOf(shell::Shell& sh, std::string_view pattern) {
  sh.Out().Write(" Directory of ").Write(pattern).EndLine().EndLine();
}

int64_t FreeBytesOf(shell::Shell& sh, std::string_view pattern) {
  const uint8_t drive = static_cast<uint8_t>(pattern[0] - 'A' + 1);
  // The drive may have gone while it was listed: nothing is free on it then.
  return std::max<int64_t>(0, sh.dos->DosDiskFree(drive));
}

void WriteDirClosingLine(shell::Shell& sh, int64_t count, std::string_view pattern) {
  auto& out = sh.Out();
  out.Number(count, 9).Write(" File(s)");
  NumberAfterText(out, FreeBytesOf(sh, pattern), 10).Write(" bytes free").EndLine();
}

}  // namespace kova::commands
