// The switch between the plain path and the extension language, taken line by line.
#include "extensions/line_runner.h"

#include <string>

#include "commands/dispatch.h"
#include "extensions/batch.h"
#include "extensions/executor.h"
#include "extensions/variables.h"
#include "shell/shell.h"

namespace kova::extensions {

void DispatchLine(shell::Shell& shell) {
  if (!shell.settings.Extensions) {
    commands::DispatchCommand(shell);
    return;
  }
  // IF, FOR and blocks typed at the prompt are the batch language's.
  if (RunPromptStatement(shell, shell.line.RawLine)) return;
  RunLine(shell, std::string(shell.line.RawLine));
}

int RunLine(shell::Shell& shell, std::string_view line) {
  return RunLine(shell, line, ParseOptions{});
}

int RunLine(shell::Shell& shell, std::string_view line, ParseOptions options) {
  LoadEnvironmentSection(shell);
  if (!options.variable) options.variable = ShellParseOptions(shell).variable;
  ParseResult parsed = ParseLine(line, options);
  if (!parsed.Ok()) {
    WriteError(shell, parsed.error);
    shell.lastStatus = 1;
    return 1;
  }
  return RunCommandList(shell, parsed.list);
}

}  // namespace kova::extensions
