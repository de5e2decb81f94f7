// The profile (INI) service: Windows-style settings files read and written by section and
// key, both compared without regard to case. Writes are atomic (temporary file, then
// rename), so a crash never leaves a half-written file. Paths are host paths.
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

// GetPrivateProfileString: the value or the default, cut to size - 1 characters.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultText, size_t size,
                                    const std::string& file);

// GetPrivateProfileInt: the leading decimal number of the value (0 when none), or the
// default when the key is missing.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& file);

// The names of all keys of a section, in the order of the file, each ended by a NUL, the
// whole cut to at most maxBytes bytes (the last name possibly cut too).
std::string GetProfileKeyNames(const std::string& file, std::string_view section,
                               size_t maxBytes);

// All key=value pairs of a section, in file order (the first of duplicate keys wins on
// lookup, but all are listed).
std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& file,
                                                                   std::string_view section);

// WritePrivateProfileString: creates the file, section or key as needed and replaces an
// existing value; false when the file cannot be written (nothing changes then).
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file);

// Finds a file in a directory regardless of the case of its name; the path of the one
// found, or nothing.
std::optional<std::string> FindFileIgnoringCase(const std::string& dir, const std::string& name);

}  // namespace kova::host
