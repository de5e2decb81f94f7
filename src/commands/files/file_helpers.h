// Helpers the file commands share: a path argument as a full search pattern and its
// search, the destination name of each found file, and the volume label of a path's drive. Pausing
// and stopping a listing from the keyboard is pause_abort.h's.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos.h"

namespace kova::shell {
class Shell;
}

namespace kova::commands {

// The path as a full search pattern; a directory (a bare drive, a trailing backslash, an
// existing directory's name) becomes a search of all its entries. Empty when the path is
// too long.
// entry (when given) receives the expanded path as resolved, when it is the pattern given
// back, to hand on to the search.
std::string ExpandSearchPath(dos::Dos& dos, std::string_view path, dos::PathEntry* entry = nullptr);

// The search of one path argument, opened the way DEL, REN, TYPE, ATTRIB, COPY and MOVE
// open theirs: the argument as a full pattern (a directory widened to all its entries
// unless Widen::No), searched for the entries of `mask` through the shell's search
// record. Only one runs at a time: they share that record. A directory the search could
// not read is reported here, for every command alike, with "Access denied" (the search
// then ends, matching nothing more).
class ArgumentSearch {
 public:
  enum class Widen : bool { No, Directories };
  ArgumentSearch(shell::Shell& sh, std::string_view arg, uint8_t mask,
                 Widen widen = Widen::Directories, dos::Lookahead lookahead = dos::Lookahead::No);
  bool Matched() const;  // the search stands on a match
  // The directory could not be read (and "Access denied" was written): a search that
  // matched nothing did not find the path empty or missing.
  bool Unreadable() const { return unreadable_; }
  void Next();
  const std::string& FoundName() const;                        // the match's own name
  std::string FullName() const { return dir_ + FoundName(); }  // with its directory
  const std::string& Directory() const { return dir_; }        // with its backslash

 private:
  void NoteUnreadable();
  shell::Shell& sh_;
  dos::Dos& dos_;
  dos::FindRecord& rec_;
  std::string dir_;  // the pattern's directory, where every match is
  bool unreadable_ = false;
};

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
// itself, else the stem or the extension that a `*` of the target stands for. resolved
// (when given) receives the destination as resolved, when looking at the target resolved
// the destination itself, to hand on to the copy.
std::string BuildTargetName(dos::Dos& dos, std::string_view target, std::string_view found,
                            TargetMemo* memo = nullptr, dos::KeptName* kept = nullptr,
                            dos::PathEntry* resolved = nullptr);

// The volume label of the drive an expanded path starts with, left in rec.Name; gives
// LastDosError (0 found, 18 no label, anything else the drive cannot be read).
int FindVolumeLabel(dos::Dos& dos, std::string_view expanded, dos::FindRecord& rec);

}  // namespace kova::commands
