// The extension's word table, its dispatch and its rows of the ? listing.
#include "extensions/extension_words.h"

#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "extensions/extension_state.h"
#include "programs/direct_process.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

namespace kova::extensions {
namespace {

// Ties a command word to its handler. The table built from these serves lookup, dispatch and the
// listing alike, so a word added to KOVA_EXTENSION_WORDS reaches all three.
struct Word {
  const char* word;
  int (*handler)(shell::Shell&);
};
#define KOVA_EXTENSION_ENTRY(word, handler) {word, handler},
constexpr Word Words[] = {KOVA_EXTENSION_WORDS(KOVA_EXTENSION_ENTRY)};
#undef KOVA_EXTENSION_ENTRY

// ECHO. and ECHO: write what follows them, as in cmd.
bool IsEchoForm(const char* word) {
  // The tests run left to right and stop at the first mismatch, so a word shorter than five
  // characters is never read past its terminator.
  return UpperAscii(word[0]) == 'E' && UpperAscii(word[1]) == 'C' && UpperAscii(word[2]) == 'H' &&
         UpperAscii(word[3]) == 'O' && (word[4] == '.' || word[4] == ':');
}

const Word* Find(const char* word) {
  // Relies on ECHO being the first entry of KOVA_EXTENSION_WORDS; with another word there, ECHO.
  // would run that word's handler.
  if (IsEchoForm(word)) return &Words[0];
  for (const Word& w : Words) {
    if (shell::SameWord(w.word, word)) return &w;
  }
  return nullptr;
}

}  // namespace

const char* ArgumentText(shell::Shell& shell) {
  const char* raw = shell.line.RawLine;
  while (*raw == ' ') ++raw;
  const char* word = shell.line.ArgumentList[1];
  size_t length = IsEchoForm(word) ? 4 : std::char_traits<char>::length(word);
  // The cap keeps the pointer from passing the raw line's terminator when the word is longer than
  // the line.
  const char* rest = raw + std::min(length, std::char_traits<char>::length(raw));
  // Drops a single separator, so "ECHO.  hi" gives "  hi" with both blanks kept. The result points
  // into RawLine and lasts only as long as that text does.
  if (*rest == ' ' || (IsEchoForm(word) && (*rest == '.' || *rest == ':'))) ++rest;
  return rest;
}

bool IsExtensionWord(const char* word) {
  return Find(word) != nullptr;
}

bool RunExtensionWord(shell::Shell& shell) {
  const Word* w = Find(shell.line.ArgumentList[1]);
  // Leaves before the shell's state is touched, so the caller can try another dispatcher.
  if (w == nullptr) return false;
  shell.stopped = false;
  shell.Out().ResetBells();
  shell.lastStatus = w->handler(shell);
  return true;
}

void ListExtensionWords(shell::Shell& shell) {
  // The same layout as the listing's own rows: six to a row, each in a column of 11.
  constexpr int PerRow = 6;
  constexpr size_t ColumnWidth = 11;
  std::string row;
  int inRow = 0;
  for (const Word& w : Words) {
    // Pads to the next column: after "ECHO" (4) come 11 - 4 = 7 blanks.
    if (inRow > 0) row.append(std::max<size_t>(1, ColumnWidth * inRow - row.size()), ' ');
    row += w.word;
    if (++inRow == PerRow) {
      shell.Out().Write(row).EndLine();
      row.clear();
      inRow = 0;
    }
  }
  // Writes a last row of fewer than six; with seven words, TITLE stands alone here.
  if (inRow > 0) shell.Out().Write(row).EndLine();
}

void ReapStarted(shell::Shell& shell) {
  std::vector<pid_t>& started = StateOf(shell).started;
  // Programs still running keep their order; the end details of the others are discarded.
  started.erase(std::remove_if(started.begin(), started.end(),
                               [](pid_t pid) {
                                 host::ProgramEnd end;
                                 return host::CheckDirect(pid, end);
                               }),
                started.end());
}

}  // namespace kova::extensions
