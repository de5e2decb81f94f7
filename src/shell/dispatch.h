// Splitting the entered line into words in place, and running what its command word
// names: a built-in command, a drive switch, nothing, EXIT, or a program.
#pragma once

namespace kova::shell {

class Shell;

using CommandHandler = void (*)(Shell&);

struct CommandEntry {
  const char* word;  // as the user types it, any case of a-z
  CommandHandler handler;
};

// The built-in command words in the order they are tried; ends with {nullptr, nullptr}.
// Defined with the commands.
extern const CommandEntry CommandTable[];

// Cuts CommandLine into ArgumentList and ArgCount. Only the space separates; a line that
// begins with a space has an empty word 1. Words past the hundredth stay joined to the
// hundredth, spaces and all, so the list is never overrun and nothing typed is lost.
void SplitWords(Shell& shell);
void DispatchCommand(Shell& shell);

// Two command words are equal when they are the same with a-z taken as A-Z.
bool SameWord(const char* a, const char* b);

}  // namespace kova::shell
