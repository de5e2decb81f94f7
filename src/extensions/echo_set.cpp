// ECHO and SET: a line of text, and the variables listed, set and removed.
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "commands/messages.h"
#include "dos/dos.h"
#include "extensions/extension_state.h"
#include "extensions/extension_words.h"
#include "extensions/parser.h"
#include "extensions/variables.h"
#include "shell/shell.h"

namespace kova::extensions {
namespace {

constexpr const char* EchoIsOn = "ECHO is on.";
constexpr const char* EchoIsOff = "ECHO is off.";
constexpr const char* NotDefined = "Environment variable ";
constexpr const char* NotDefinedEnd = " not defined";

}  // namespace

int EchoCommand(shell::Shell& shell) {
  const char* word = shell.line.ArgumentList[1];
  const bool bare = word[4] == 0;  // ECHO, not ECHO. or ECHO:
  std::string_view text = ArgumentText(shell);
  ExtensionState& st = StateOf(shell);
  if (bare && shell.line.ArgCount == 1) {
    shell.Out().Write(st.echoOn ? EchoIsOn : EchoIsOff).EndLine();
    return 0;
  }
  if (bare && shell.line.ArgCount == 2) {
    std::string_view arg = shell.Arg(2);
    if (SameIgnoringAsciiCase(arg, "ON") || SameIgnoringAsciiCase(arg, "OFF")) {
      st.echoOn = SameIgnoringAsciiCase(arg, "ON");
      return 0;
    }
  }
  shell.Out().Write(text).EndLine();
  return 0;
}

int SetCommand(shell::Shell& shell) {
  std::string_view text = TrimBlanks(ArgumentText(shell));
  // SET "NAME=value": the quotes only keep the value's ends.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.empty()) {
    for (const std::string& entry : shell.dos->EnvironmentBlock()) {
      shell.Out().Write(entry).EndLine();
    }
    return 0;
  }
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    // SET NAME lists those whose names begin so.
    bool any = false;
    for (const std::string& entry : shell.dos->EnvironmentBlock()) {
      if (entry.size() >= text.size() &&
          SameIgnoringAsciiCase(entry.substr(0, text.size()), text)) {
        shell.Out().Write(entry).EndLine();
        any = true;
      }
    }
    if (any) return 0;
    shell.Out().Write(NotDefined).Write(text).Write(NotDefinedEnd).EndLine();
    return 1;
  }
  if (eq == 0 || !SetVariable(shell, text.substr(0, eq), text.substr(eq + 1))) {
    shell.Out().Write(SyntaxIncorrect).EndLine();
    return 1;
  }
  return 0;
}

}  // namespace kova::extensions
