// The words of the batch language that run as commands (CALL, GOTO, SHIFT, SETLOCAL,
// ENDLOCAL, PAUSE, REM, and IF and FOR when they come later in a command line), in one
// table, and their rows of the ? listing.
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
// The rows ? adds for these words.
void ListBatchWords(shell::Shell& shell);

}  // namespace kova::extensions
