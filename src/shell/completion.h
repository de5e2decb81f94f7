// Tab completion for the extended line editor: the names a word being typed can become.
// The command word is completed against the built-in commands and the programs and batch
// files of the current directory and PATH; other words against the DOS names of their
// directory. The editor decides what to do with them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kova::shell {

class Shell;

struct Completion {
  std::string name;  // the DOS name (or command word) the typed name part can become
  bool directory = false;
};

struct Completions {
  std::string dir;                // the directory part of the word, as typed
  std::vector<Completion> found;  // sorted, no name twice
  bool cut = false;               // a listing was cut short (too long, too slow, a key)
};

// Completion never keeps the user waiting: a directory listing stops after this many
// entries, all listings together after this long, and both as soon as a key is typed.
constexpr size_t MostEntriesPerListing = 4096;
constexpr std::chrono::milliseconds MostCompletionTime{150};

// The completions of word (the text of a word up to the cursor); first says whether it is
// the command word.
Completions FindCompletions(Shell& shell, std::string_view word, bool first);
// The longest start that every completion shares (letters compared as capitals).
std::string CommonPart(const Completions& completions);
// The host's name of a completion, for the listing; empty when it has none of its own.
// Where long names reach the shell, they are what a word would complete to: this is where
// they come from.
std::string HostNameOf(Shell& shell, const Completions& completions, const Completion& c);

}  // namespace kova::shell
