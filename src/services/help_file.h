// The help file's bytes, read the one way every help viewer (the terminal's pager, the
// desktop's help window) reads them, and its topics found by the command word they are
// about. What the text means otherwise is each viewer's business.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova::host {

constexpr size_t HelpFileMostBytes = 16u << 20;  // a help file larger than this is cut short

// Reads at most HelpFileMostBytes of the file into bytes; false when it cannot be opened
// or read.
bool ReadHelpFile(const std::string& hostFile, std::string& bytes);

// The help text cut into lines (LF or CR LF ends), each a view into text.
std::vector<std::string_view> HelpLines(std::string_view text);

// The line where the topic about `word` begins: a heading (a line underlined by a line of
// dashes as long as itself) whose names, split at " / ", hold word in any case of a-z, as
// "CD / CHDIR" holds CD and CHDIR. A word with trailing backslashes or dots (CD\, CD..)
// falls back on the word without them. npos when there is none.
constexpr size_t NoHelpTopic = static_cast<size_t>(-1);
size_t FindHelpTopic(const std::vector<std::string_view>& lines, std::string_view word);

// The topic's lines, its heading to the line before the next heading, blank lines at its
// end dropped; empty when there is no such topic.
std::vector<std::string_view> HelpTopicLines(const std::vector<std::string_view>& lines,
                                             std::string_view word);

}  // namespace kova::host
