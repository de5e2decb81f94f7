// The table of which entry a word finds in a directory of the given names, shared by the
// loader's tests (reading, kept listings, the spelling looked at first) and the program
// index's (a fresh shell answered from the index): every way must give the same entry.
#pragma once

#include <string>
#include <vector>

namespace kova::test {

struct EntryCase {
  std::vector<std::string>
      files;  // a trailing '/' makes a directory, a leading '@' a dangling link
  const char* word;
  const char* found;  // "-" for nothing
};

// Case twins, .EXE before the bare name, directories and dangling links, letters outside
// ASCII, a name longer than one step of the index's hash.
inline const std::vector<EntryCase>& EntryCases() {
  static const std::vector<EntryCase> cases = {
      {{"tool"}, "TOOL.EXE", "tool"},
      {{"tool", "TOOL"}, "tool.exe", "tool"},
      {{"Tool", "TOOL"}, "tool", "TOOL"},              // no exact name: the first twin bytewise
      {{"Tool.exe", "tool"}, "tool.exe", "Tool.exe"},  // any twin of NAME.EXE before NAME
      {{"a.EXE", "A.exe", "a"}, "a.exe", "A.exe"},
      {{"tool.exe/", "tool"}, "tool.exe", "tool"},              // the exact name a directory
      {{"TOOL.EXE/", "tool.exe", "tool"}, "Tool.exe", "tool"},  // the first twin one
      {{"TOOL.EXE/", "tool.exe"}, "Tool.exe", "-"},
      {{"@tool.exe", "tool"}, "tool.exe", "tool"},  // a link to nothing
      {{"caf\xc3\xa9"}, "CAF\xc9", "-"},            // only ASCII letters fold
      {{"caf\xc3\x89"}, "caf\xe9", "-"},
      {{"caf\xc3\xa9", "CAF\xc3\xa9"}, "Caf\xe9", "CAF\xc3\xa9"},
      {{"AZaz-Long.Program-Name@[`{"}, "azAZ-lONG.pROGRAM-nAME@[`{", "AZaz-Long.Program-Name@[`{"},
      {{"tool@"}, "TOOL`", "-"},  // '@' and '`' differ by the case bit, but are no letters
      {{"readme.txt"}, "README.TXT", "readme.txt"},
      {{"other"}, "tool", "-"},
      {{}, "tool", "-"},
  };
  return cases;
}

}  // namespace kova::test
