// The profile (INI) service: Windows-style settings files read and written by section and
// key, both compared without regard to case. Writes are atomic (temporary file, then
// rename), so a crash never leaves a half-written file, and locked against each other.
// Paths are host paths.
//
// Reading: blanks around names and values are trimmed, lines whose first non-blank is ';'
// are comments, lines that fit no form (and lines holding a NUL) are skipped. Of duplicate
// sections only the first is read and written; of duplicate keys in it, the first is read
// and written. A header without its closing bracket ends the section before it and starts
// one that nothing can name. Only the first 16 MiB of a file are read; such a huge file
// is never rewritten (the write fails), since the rest would be lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::host {

// The value of key in section, or nothing when the file, section or key is missing.
// Values are the raw bytes after '=' with surrounding blanks trimmed.
std::optional<std::string> GetProfileValue(const std::string& file, std::string_view section,
                                           std::string_view key);

// A value enclosed in one pair of double or single quotes, without them (as Windows reads
// it); any other value as it is.
std::string_view UnquotedProfileValue(std::string_view value);

// A value as it must be written to read back the same: quoted when it begins or ends with
// a blank (which reading trims) or is itself enclosed in quotes.
std::string QuotedProfileValue(std::string_view value);

// GetPrivateProfileString: the value (unquoted) or the default, cut to size - 1
// characters.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultText, size_t size,
                                    const std::string& file);

// GetPrivateProfileInt: the leading decimal number of the value (0 when none), or the
// default when the key is missing.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& file);

// The names of all keys of a section, in the order of the file, each ended by a NUL, the
// whole cut to at most maxBytes bytes (the last name possibly cut too, still ended by a
// NUL). Empty when the section is missing or has no keys.
std::string GetProfileKeyNames(const std::string& file, std::string_view section, size_t maxBytes);

// All key=value pairs of a section, in file order (the first of duplicate keys wins on
// lookup, but all are listed).
std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& file,
                                                                   std::string_view section);

// WritePrivateProfileString: creates the file, section or key as needed and replaces an
// existing value; false when the file cannot be written (nothing changes then). A file or
// directory without the owner's write bit counts as not writable, even for root. Names
// that the file could not hold (empty, a line break, a NUL, '=' or a leading ';' or '[' in
// a key, ']' in a section) and values with a line break or NUL are refused. A new key goes
// after the last key of its section, a new section at the end of the file; the file's
// own line ending (CR LF or LF) is used for the lines added.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file);

// WritePrivateProfileString for several keys of one section in one replace of the file, so
// that it holds all the new values or none of them. For each entry, whether it was
// written: a key or value the file could not hold is refused alone, a file that cannot be
// written refuses them all. Writers hold an advisory lock (flock) on the file from reading
// it to replacing it, so that two of them never lose each other's changes.
std::vector<bool> WritePrivateProfileStrings(
    std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries,
    const std::string& file);

// While one of these lives, reads on this thread see each file as the first of them found
// it: one look at the file for a batch of keys, and never some values of the old file with
// some of a new one. Writes on this thread end what was seen, so they read back.
class ProfileSnapshot {
 public:
  ProfileSnapshot();
  ~ProfileSnapshot();
  ProfileSnapshot(const ProfileSnapshot&) = delete;
  ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;
};

// Finds a file in a directory regardless of the case of its name (ASCII letters only); the
// path of the one found, or nothing. The exact name wins; of several case twins, the one
// that sorts first bytewise.
std::optional<std::string> FindFileIgnoringCase(const std::string& dir, const std::string& name);

}  // namespace kova::host
