// The words of the batch language that run as commands (CALL, GOTO, SHIFT, SETLOCAL,
// ENDLOCAL, PAUSE, REM, and IF and FOR when they come later in a command line), in one
// table. The ? listing leaves them out: they belong to batch files, and HELP tells of them.
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

constexpr const char* PauseText = "Press any key to continue . . . ";

struct BatchWordEntry {
  const char* word;
  int (*handler)(shell::Shell&);
};

// The entry of a word, any case of a to z; nullptr for others.
const BatchWordEntry* FindBatchWord(const char* word);

}  // namespace kova::extensions
