// DIR's lines, written the one way for every form of the listing.
#include "commands/files/dir_lines.h"

#include <algorithm>
#include <cstdio>

#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/messages.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr const char* DirMark = " <DIR>   ";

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
  char buf[64];
  if (rec.Attr == dos::AttrDirectory) {
    line.append(DirMark);
  } else {
    // A size wider than its column keeps one blank from the name before it.
    std::snprintf(buf, sizeof buf, rec.Size > 999'999'999 ? " %llu" : "%9llu",
                  static_cast<unsigned long long>(rec.Size));
    line.append(buf);
  }
  const dos::FileDateTime t = dos::Dos::DosUnpackTime(rec.Time);
  std::snprintf(buf, sizeof buf, "%4u-%02u-%u%4u:%02u", unsigned{t.Month}, unsigned{t.Day},
                unsigned{t.Year}, unsigned{t.Hour}, unsigned{t.Minute});
  line.append(buf);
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
