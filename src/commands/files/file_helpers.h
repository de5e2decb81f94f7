// Helpers the file commands share: a path argument as a full search pattern, the
// destination name of each found file, and the volume label of a path's drive. Pausing
// and stopping a listing from the keyboard is pause_abort.h's.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos.h"

namespace kova::commands {

// The path as a full search pattern; a directory (a bare drive, a trailing backslash, an
// existing directory's name) becomes a search of all its entries. Empty when the path is
// too long.
std::string ExpandSearchPath(dos::Dos& dos, std::string_view path);

// Whether the last target looked at was a directory, for a command whose own work cannot
// make one (COPY): a target without wildcards is then looked at once, not once per file.
struct TargetMemo {
  std::string joined;
  bool directory = false;
};

// The full destination name for a found file (its FindRecord Name) from the target
// argument: "*" as the name and ".*" as the extension take the found file's parts; a
// target that is a directory receives the found name. Empty when the result would be
// longer than a DOS path may be. kept (when given) receives what the destination's host
// name keeps of the source's: all of it when the destination's DOS name is the found name
// itself, else the stem or the extension that a `*` of the target stands for.
std::string BuildTargetName(dos::Dos& dos, std::string_view target, std::string_view found,
                            TargetMemo* memo = nullptr, dos::KeptName* kept = nullptr);

// The volume label of the drive an expanded path starts with, left in rec.Name; gives
// LastDosError (0 found, 18 no label, anything else the drive cannot be read).
int FindVolumeLabel(dos::Dos& dos, std::string_view expanded, dos::FindRecord& rec);

}  // namespace kova::commands
