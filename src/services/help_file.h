// The help file's bytes, read the one way every help viewer (the terminal's pager, the
// desktop's help window) reads them. What the text means is each viewer's business.
#pragma once

#include <cstddef>
#include <string>

namespace kova::host {

constexpr size_t HelpFileMostBytes = 16u << 20;  // a help file larger than this is cut short

// Reads at most HelpFileMostBytes of the file into bytes; false when it cannot be opened
// or read.
bool ReadHelpFile(const std::string& hostFile, std::string& bytes);

}  // namespace kova::host
