// A batch file as the batch runner sees it: found as a program would be (the current
// directory, then PATH), read whole into lines in the shell's character set, with an index
// of its labels. Running the lines is batch.h's job.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

// A longer line is not run: it is reported when the run reaches it.
constexpr size_t MaxBatchLine = 8191;
// A bigger file is refused before any of it runs.
constexpr size_t MaxBatchFileBytes = 64u << 20;

constexpr const char* BatchFileMissing = "Batch file missing";
constexpr const char* BatchFileTooLarge = "Batch file too large";

// Where a batch file is.
struct BatchFileRef {
  std::string hostPath;
  std::string name;  // the DOS file name, for messages (BUILD.BAT)
};

struct BatchText {
  std::vector<std::string> lines;      // ends and tabs made blanks; empty for a refused line
  std::vector<unsigned char> refused;  // per line: RefusedLong, RefusedNul or 0
  // Label names in capitals, each with the indexes of its lines in order.
  std::map<std::string, std::vector<size_t>> labels;
};
constexpr unsigned char RefusedLong = 1;  // longer than MaxBatchLine
constexpr unsigned char RefusedNul = 2;   // holds a NUL, which would cut the command short

// The batch file a command word names: NAME (NAME.BAT is looked for), NAME.BAT, or a
// path to one. A word with a directory part is looked for there only; else the current
// directory first, then each directory of PATH. Nothing when the word names none.
std::optional<BatchFileRef> FindBatchFile(shell::Shell& shell, std::string_view word);
// A batch file named on kova's own command line (a host path, else a DOS path).
std::optional<BatchFileRef> FindBatchFileArgument(shell::Shell& shell, const std::string& arg);

// Reads the file whole, or gives the message that says why it cannot run.
std::shared_ptr<const BatchText> ReadBatchFile(const BatchFileRef& file, std::string& why);

// A label's name as a line or GOTO gives it: after the colon, up to a blank or a
// separator, in capitals.
std::string LabelName(std::string_view text);

}  // namespace kova::extensions
