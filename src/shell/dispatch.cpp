// The tokeniser and the dispatcher.
#include "shell/dispatch.h"
#include "base/ascii.h"

#include "commands/system/drive_switch.h"
#include "shell/launcher.h"
#include "shell/shell.h"
#include "shell/startup.h"

namespace kova::shell {
namespace {

char Fold(char c) {
  return UpperAscii(c);
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool SameWord(const char* a, const char* b) {
  while (*a != 0 && Fold(*a) == Fold(*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

void SplitWords(Shell& shell) {
  CommandLineState& l = shell.line;
  char* p = l.CommandLine;
  l.ArgumentList[1] = p;
  l.ArgCount = 1;
  while (*p != 0) {
    if (*p != ' ') {
      ++p;
      continue;
    }
    if (l.ArgCount == MaxWords) break;  // the hundredth word runs to the end of the line
    *p++ = 0;
    while (*p == ' ') ++p;
    if (*p == 0) break;
    l.ArgumentList[++l.ArgCount] = p;
  }
  if (l.ArgCount == MaxWords) {
    // Trailing spaces of the last word make no part of it.
    char* end = p;
    while (*end != 0) ++end;
    while (end > l.ArgumentList[MaxWords] && end[-1] == ' ') *--end = 0;
  }
  for (int i = l.ArgCount + 1; i <= MaxWords; ++i) l.ArgumentList[i] = nullptr;
}

void DispatchCommand(Shell& shell) {
  const char* word = shell.line.ArgumentList[1];
  for (const CommandEntry* e = CommandTable; e->word != nullptr; ++e) {
    if (SameWord(e->word, word)) {
      e->handler(shell);
      return;
    }
  }
  const char* c = shell.line.CommandLine;
  if (IsLetter(c[0]) && c[1] == ':' && c[2] == 0) {
    commands::DriveSwitch(shell);
  } else if (c[0] == 0) {
    // An empty command word: nothing happens.
  } else if (SameWord("EXIT", word)) {
    ExitCommand(shell);
  } else {
    LaunchProgram(shell);
  }
}

}  // namespace kova::shell
