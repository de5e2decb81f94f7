// The tokeniser: words cut in place, compared without regard to the case of a-z.
#include "shell/tokeniser.h"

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
  // Words are rewritten in place: taking quotes out only ever moves text to the left.
  char* in = l.CommandLine;
  char* out = l.CommandLine;
  l.ArgumentList[1] = out;
  l.ArgCount = 1;
  bool quoted = false;
  while (*in != 0) {
    if (*in == '"') {
      quoted = !quoted;
      ++in;
      continue;
    }
    if (*in != ' ' || quoted || l.ArgCount == MaxWords) {
      *out++ = *in++;
      continue;
    }
    while (*in == ' ') ++in;
    *out++ = 0;
    if (*in == 0) break;
    l.ArgumentList[++l.ArgCount] = out;
  }
  while (out < in) *out++ = 0;
  for (int i = l.ArgCount + 1; i <= MaxWords; ++i) l.ArgumentList[i] = nullptr;
}

}  // namespace kova::shell
