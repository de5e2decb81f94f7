// DIR: lists the entries of a directory or pattern under a volume and directory header,
// one line each, and ends with the count and the drive's free space.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "commands/messages.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr uint8_t DirSearchMask =
    dos::AttrReadOnly | dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory | dos::AttrArchive;
constexpr const char* DirMark = " <DIR>   ";

// The 12-character name column: base padded to 9, extension padded to 3. "." and ".."
// stand as themselves.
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

// The date and time columns of a packed time, with the line's CR LF. Entries listed
// together mostly share their time, so the text last made is kept and used again.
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
    text.append("\r\n");
    made = true;
    time = packed;
    return text;
  }
};

// One entry line, ended with CR LF, appended to line (which DIR reuses for every entry).
void AppendEntryLine(std::string& line, const dos::FindRecord& rec, DateColumns& dates) {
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
  line.append(dates.Of(rec.Time));
}

// One entry line, ended with CR LF, ready for a single write (DIR itself appends its
// lines to one buffer instead).
[[maybe_unused]] std::string EntryLine(const dos::FindRecord& rec) {
  std::string line;
  line.reserve(48);
  DateColumns dates;
  AppendEntryLine(line, rec, dates);
  return line;
}

}  // namespace

int DirCommand(Shell& sh) {
  dos::Dos& dos = *sh.dos;
  const std::string pattern =
      sh.line.ArgCount < 2 ? dos.DosExpandPath("*.*") : ExpandSearchPath(dos, sh.Arg(2));

  FindVolumeLabel(dos, pattern, sh.search);
  const int labelResult = dos.LastDosError();
  if (pattern.empty() || (labelResult != dos::DosOk && labelResult != dos::DosNoMoreFiles)) {
    sh.Out().Write(InvalidDriveMessage).EndLine();
    return 1;
  }
  auto& out = sh.Out();
  out.Write(" Volume in drive ").Write(pattern[0]);
  if (labelResult == dos::DosOk)
    out.Write(" is ").Write(sh.search.Name);
  else
    out.Write(" has no label");
  out.EndLine();
  out.Write(" Directory of ").Write(pattern).EndLine().EndLine();

  int64_t count = 0;
  std::string line;
  line.reserve(48);
  DateColumns dates;
  dos.DosFindFirst(pattern, DirSearchMask, sh.search);
  while (dos.LastDosError() == dos::DosOk) {
    if (StopRequested(sh)) break;
    ++count;
    line.clear();
    AppendEntryLine(line, sh.search, dates);
    out.Write(line);
    dos.DosFindNext(sh.search);
  }
  // A directory that could not be read is not shown as an empty one: no count follows.
  if (dos.LastDosError() == dos::DosAccessDenied) {
    out.Write(AccessDeniedMessage).EndLine();
    return 1;
  }
  const uint8_t drive = static_cast<uint8_t>(pattern[0] - 'A' + 1);
  out.Number(count, 9).Write(" File(s)");
  // The drive may have gone while it was listed: nothing is free on it then.
  NumberAfterText(out, std::max<int64_t>(0, dos.DosDiskFree(drive)), 10)
      .Write(" bytes free")
      .EndLine();
  return sh.stopped ? 1 : 0;
}

}  // namespace kova::commands
