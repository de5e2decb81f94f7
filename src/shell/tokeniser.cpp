// The tokeniser: words cut in place, compared without regard to the case of a-z.
#include "shell/tokeniser.h"

#include <cstring>

#include "base/ascii.h"
#include "shell/shell.h"

namespace kova::shell {

bool SameWord(const char* a, const char* b) {
  while (*a != 0 && UpperAscii(*a) == UpperAscii(*b)) ++a, ++b;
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

void SplitQuotedWords(Shell& shell) {
  CommandLineState& l = shell.line;
  char* line = l.CommandLine;
  // Cut into a copy: each word with its quotes out is never longer than it was typed, and
  // its end takes the place of at least one space.
  char cut[sizeof l.CommandLine] = {};
  size_t starts[MaxWords + 1] = {};
  size_t n = 0;
  size_t at = 0;
  int count = 1;
  // The command word is cut as the command loop cuts it, quotes and all: a program is
  // found from it and the raw line.
  while (line[at] != 0 && line[at] != ' ') cut[n++] = line[at++];
  for (;;) {
    while (line[at] == ' ') ++at;
    if (line[at] == 0) break;
    cut[n++] = 0;
    starts[++count] = n;
    const size_t begin = n;
    bool quoted = false;
    bool hadQuotes = false;
    // The hundredth word runs to the end of the line, spaces and all.
    for (; line[at] != 0 && (quoted || line[at] != ' ' || count == MaxWords); ++at) {
      if (line[at] == '"') {
        quoted = !quoted;
        hadQuotes = true;
      } else {
        cut[n++] = line[at];
      }
    }
    // "" alone names nothing: it stays as typed, so no command takes an empty word for
    // "everything here" (DEL "", TYPE "").
    if (n == begin && hadQuotes) {
      cut[n++] = '"';
      cut[n++] = '"';
    }
  }
  while (count == MaxWords && n > starts[MaxWords] && cut[n - 1] == ' ') --n;
  std::memset(line, 0, sizeof l.CommandLine);
  std::memcpy(line, cut, n);
  l.ArgCount = static_cast<uint16_t>(count);
  for (int i = 1; i <= MaxWords; ++i) {
    l.ArgumentList[i] = i <= count ? line + starts[i] : nullptr;
  }
}

}  // namespace kova::shell
