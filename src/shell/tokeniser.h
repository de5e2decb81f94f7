// Splitting the entered line into words in place, and comparing words as command words
// compare. What a word then names is the dispatcher's business (commands/dispatch.h).
#pragma once

namespace kova::shell {

class Shell;

// Cuts CommandLine into ArgumentList and ArgCount. Only the space separates; a line that
// begins with a space has an empty word 1. Words past the hundredth stay joined to the
// hundredth, spaces and all, so the list is never overrun and nothing typed is lost.
void SplitWords(Shell& shell);
// As SplitWords, for the extension language: after the command word, a double-quoted
// stretch is part of its word, spaces and all, and the quotes are taken out (`TYPE "a
// b.txt"` has word 2 `a b.txt`); a word that is only quotes stays as typed.
void SplitQuotedWords(Shell& shell);

// Two command words are equal when they are the same with a-z taken as A-Z.
bool SameWord(const char* a, const char* b);

}  // namespace kova::shell
