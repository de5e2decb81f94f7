// The lines DIR writes, shared by its plain listing and its listing with switches: the
// volume and directory header, the entry line, and the closing line with the free space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace kova::shell {
class Shell;
}

namespace kova::commands {

// Everything but the volume label.
constexpr uint8_t DirSearchMask =
    dos::AttrReadOnly | dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory | dos::AttrArchive;

// The 12-character name column: base padded to 9, extension padded to 3. "." and ".."
// stand as themselves.
void AppendNameColumn(std::string& line, std::string_view name);

// One entry line: name, size or <DIR>, date and time; without its line end.
void AppendEntryLine(std::string& line, const dos::FindRecord& rec);

// The volume line, " Directory of " and the pattern, and an empty line; false (with
// "Invalid drive specification" written) when the pattern's drive cannot be read.
bool WriteDirHeader(shell::Shell& sh, const std::string& pattern);
// The volume line alone, the same way.
bool WriteVolumeLine(shell::Shell& sh, const std::string& pattern);

// " Directory of " and a pattern, then an empty line.
void WriteDirectoryOf(shell::Shell& sh, std::string_view pattern);

// The free bytes of the drive a pattern starts with (0 when it has gone).
int64_t FreeBytesOf(shell::Shell& sh, std::string_view pattern);

// The count in a field of 9, " File(s)", the free bytes in a field of 10, " bytes free".
void WriteDirClosingLine(shell::Shell& sh, int64_t count, std::string_view pattern);

}  // namespace kova::commands
