// The command words the extension language adds, once: each with its handler, in the
// order the ? listing shows them. Only the extension's dispatcher knows them, so with
// Extensions off these words still reach the launcher as they always did.
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

// clang-format off
#define KOVA_EXTENSION_WORDS(X)  \
  X("ECHO",  EchoCommand)        \
  X("MORE",  MoreCommand)        \
  X("POPD",  PopdCommand)        \
  X("PUSHD", PushdCommand)       \
  X("SET",   SetCommand)         \
  X("START", StartCommand)       \
  X("TITLE", TitleCommand)
// clang-format on

#define KOVA_DECLARE_EXTENSION(word, handler) int handler(shell::Shell& shell);
KOVA_EXTENSION_WORDS(KOVA_DECLARE_EXTENSION)
#undef KOVA_DECLARE_EXTENSION

// Whether the word is one of these (ECHO. and ECHO: count as ECHO).
bool IsExtensionWord(const char* word);
// Runs the split line's word when it is one of these; false when it is not.
bool RunExtensionWord(shell::Shell& shell);
// The rows ? adds for these words, laid out as its own rows are.
void ListExtensionWords(shell::Shell& shell);

// The raw line after the command word and the blank that ends it, as typed.
const char* ArgumentText(shell::Shell& shell);

// Programs START left running that have ended are reaped.
void ReapStarted(shell::Shell& shell);

}  // namespace kova::extensions
