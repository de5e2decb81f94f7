// The switches of the built-in commands while Extensions is on: the parts of their words
// that begin with '/', taken apart from the other arguments and checked against what a
// command knows; and /?, which shows a command's topic from the help file instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kova::shell {
class Shell;
}

namespace kova::commands {

struct Switch {
  char letter = 0;    // upper case
  bool off = false;   // written /-X: cancels X (a default from the environment)
  std::string value;  // what follows the letter, a leading ':' dropped (/O:-D gives "-D")
  std::string typed;  // from its slash to the next, as the user typed it
};

struct SwitchedWords {
  std::vector<std::string> args;  // the other words, in order
  std::vector<Switch> switches;   // in the order typed (defaults first)
  // The last switch of this letter, or null; an /-X after an /X cancels it.
  const Switch* Last(char letter) const;
  bool On(char letter) const;  // given and not cancelled
};

// Adds the words of a text to words: a '/' begins a switch, in a word or at its start,
// and runs to the next '/' or the word's end.
void AddSwitchedText(std::string_view text, SwitchedWords& words);

// The words of the line from word `from` on, after the defaults of the environment
// variable `defaults` (DIRCMD, COPYCMD) when one is named: of these only its switches of
// the letters `taken`, so that something else the variable holds cannot stop a command.
SwitchedWords SplitSwitches(shell::Shell& sh, int from = 2, const char* defaults = nullptr,
                            std::string_view taken = {});

// True when every switch is one of `known`, and only those of `withValue` have a value.
// Otherwise writes "Invalid switch - " and the first one not known, and gives false.
bool KnownSwitches(shell::Shell& sh, const SwitchedWords& words, std::string_view known,
                   std::string_view withValue = {});

// /? among the words of a built-in: its topic from the help file written to the window.
bool AsksForTopic(shell::Shell& sh);
// Writes the topic about the command word; 1 when the help file has none.
int ShowHelpTopic(shell::Shell& sh, std::string_view word);

// A question answered with one key of `answers` (upper case; a-z taken as A-Z): the
// question, then the key echoed and the line ended. It goes to the window, which the user
// answers at, even while the command's output goes elsewhere. Esc (and Ctrl+C, when it
// is a key) answers `no`; any other key is passed over.
char AskKey(shell::Shell& sh, std::string_view question, std::string_view answers, char no);

}  // namespace kova::commands
