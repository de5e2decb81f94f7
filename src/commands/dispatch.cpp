// The dispatcher and its own cases: the drive switch, the empty word, and EXIT, which
// ends the program the way the window's Close does.
#include "commands/dispatch.h"

#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "commands/commands.h"
#include "commands/switches.h"
#include "commands/system/drive_switch.h"
#include "shell/launcher.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

namespace kova::commands {

#define KOVA_TABLE_ENTRY(word, alias, handler, listed) {word, handler}, {alias, handler},
constexpr CommandEntry WithAliases[] = {KOVA_COMMAND_LIST(KOVA_TABLE_ENTRY)};
#undef KOVA_TABLE_ENTRY

// The table the dispatcher tries: the list's words and aliases, the empty alias slots
// dropped, ended by {nullptr, nullptr}.
constexpr int WordCount = [] {
  int n = 0;
  for (const CommandEntry& e : WithAliases) n += e.word != nullptr;
  return n;
}();
struct WordTable {
  CommandEntry entries[WordCount + 1] = {};
};
constexpr WordTable Table = [] {
  WordTable t;
  int n = 0;
  for (const CommandEntry& e : WithAliases) {
    if (e.word != nullptr) t.entries[n++] = e;
  }
  return t;
}();

void DispatchCommand(shell::Shell& shell) {
  shell.stopped = false;
  shell.Out().ResetBells();
  const char* word = shell.line.ArgumentList[1];
  for (const CommandEntry* e = Table.entries; e->word != nullptr; ++e) {
    if (shell::SameWord(e->word, word)) {
      if (shell.settings.Extensions && AsksForTopic(shell)) {
        shell.lastStatus = ShowHelpTopic(shell, e->word);
        return;
      }
      shell.lastStatus = e->handler(shell);
      return;
    }
  }
  const char* c = shell.line.CommandLine;
  if (IsAsciiLetter(c[0]) && c[1] == ':' && c[2] == 0) {
    shell.lastStatus = DriveSwitch(shell);
  } else if (c[0] == 0) {
    // An empty command word: nothing happens, and the last status stays.
  } else {
    shell::LaunchProgram(shell);  // it sets the status
  }
}

bool IsBuiltinWord(const char* word) {
  for (const CommandEntry* e = Table.entries; e->word != nullptr; ++e) {
    if (shell::SameWord(e->word, word)) return true;
  }
  return false;
}

// EXIT closes a help viewer still open, then ends the program with its window; EXIT
// WINDOWS does the same (there is no Windows session to end here). With other words it
// does nothing.
int ExitCommand(Shell& shell) {
  shell.windows.WinHelp(shell.helpHostPath, host::HELP_QUIT);
  if (shell.line.ArgCount == 1) shell.console.CloseAndEnd();
  if (shell.line.ArgCount == 2 && shell::SameWord("WINDOWS", shell.line.ArgumentList[2])) {
    shell.console.CloseAndEnd();
  }
  return 0;
}

// ?: the command words in the list's order, six to a row, each in a column of 11.
int HelpListCommand(Shell& shell) {
  struct Listed {
    const char* word;
    const char* alias;
    bool listed;
  };
#define KOVA_LISTED(word, alias, handler, listed) {word, alias, listed},
  static constexpr Listed ListedWords[] = {KOVA_COMMAND_LIST(KOVA_LISTED)};
#undef KOVA_LISTED
  constexpr int PerRow = 6;
  constexpr size_t ColumnWidth = 11;
  std::string row;
  int inRow = 0;
  for (const Listed& l : ListedWords) {
    if (!l.listed) continue;
    std::string name = l.word;
    if (l.alias != nullptr) name = name + "/" + l.alias;
    if (inRow > 0) row.append(std::max<size_t>(1, ColumnWidth * inRow - row.size()), ' ');
    row += name;
    if (++inRow == PerRow) {
      shell.Out().Write(row).EndLine();
      row.clear();
      inRow = 0;
    }
  }
  if (inRow > 0) shell.Out().Write(row).EndLine();
  return 0;
}

}  // namespace kova::commands
