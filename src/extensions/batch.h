// Running batch files: the stack of batch files running now (CALL nests one, a batch file
// named without CALL takes the place of the one that named it), their lines one statement
// at a time, echo, the user's stop and the errors that end one. What a statement means
// (IF, FOR, blocks) is batch_statements.h's, the %-forms batch_expansion.h's, and the words
// GOTO, CALL and the rest batch_words.cpp's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions/batch_file.h"
#include "extensions/parser.h"

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

constexpr size_t MaxBatchDepth = 64;  // batch files CALLed inside one another

constexpr const char* TerminateQuestion = "Terminate batch job (Y/N)? ";

struct LoopVariable {
  char name;  // as typed: %%a and %%A are two variables
  std::string value;
};

// What SETLOCAL keeps, for ENDLOCAL to put back.
struct LocalScope {
  std::vector<std::string> environment;  // NAME=value, as the host holds them
  std::string directory;                 // the current DOS directory
};

// SETLOCAL's snapshot, and ENDLOCAL's return to one.
LocalScope SaveLocalScope(shell::Shell& shell);
void RestoreLocalScope(shell::Shell& shell, const LocalScope& scope);

// One batch file running (or one CALLed label of it).
struct BatchFrame {
  BatchFileRef file;
  std::shared_ptr<const BatchText> text;
  std::vector<std::string> args;  // %0 first, as typed
  size_t shift = 0;               // SHIFTs so far
  size_t next = 0;                // index of the next line
  size_t line = 0;                // number of the line running (from 1), for messages
  bool ended = false;             // GOTO :EOF, EXIT /B, an error, or the end
  bool shown = false;             // the running statement was echoed (no @, ECHO ON)
  std::optional<size_t> jumpTo;   // a GOTO: the line to go on from
  // A batch file named without CALL: it runs in this one's place after this line.
  std::optional<BatchFileRef> replacement;
  std::vector<std::string> replacementArgs;
  std::vector<LocalScope> locals;
  std::vector<LoopVariable> loops;
};

// The batch file running now, nullptr at the prompt.
BatchFrame* CurrentBatch(shell::Shell& shell);
// FOR's variables in force where nothing runs a batch file (a FOR typed at the prompt).
std::vector<LoopVariable>& PromptLoops(shell::Shell& shell);
// Whatever runs now stops: a GOTO, EXIT /B, an error in the batch file, or the user.
bool BatchInterrupted(shell::Shell& shell);
// "<what> in line N of NAME.BAT"; the batch file running ends (the ones that CALLed it go
// on). At the prompt the text alone is written.
void BatchError(shell::Shell& shell, std::string_view what);

// Runs a batch file to its end and gives the status it left. call: it returns to the one
// running (CALL); else a running one is replaced by it.
int InvokeBatchFile(shell::Shell& shell, const BatchFileRef& file, std::vector<std::string> args,
                    bool call);
// Runs a label of the running batch file as CALL :label does.
int CallLabel(shell::Shell& shell, std::string_view label, std::vector<std::string> args);

// The line of a label in the frame's file: the first after the running line, else the
// first from the top; nothing when the file has no such label.
std::optional<size_t> FindLabel(const BatchFrame& frame, const std::string& name);
// Asks "Terminate batch job (Y/N)?" at the keyboard; true (the job ends) for Y.
bool AskTerminate(shell::Shell& shell);

// A command line's words as a batch file's arguments are cut: at blanks, commas,
// semicolons and '=' outside double quotes, the quotes kept.
std::vector<std::string> BatchArguments(std::string_view text);

// Parses and runs a command line in the place running now; a line that does not parse
// is an error there (the batch file ends).
void RunCommandText(shell::Shell& shell, std::string_view text);

// With ECHO ON, a FOR's command of each turn is shown as it runs, after the prompt.
void EchoLoopCommand(shell::Shell& shell, std::string_view expanded);

// The user's stop: Ctrl+C or Esc waiting, or a program that Ctrl+C ended, asks whether to
// end the batch job; true when the job ends (or, at the prompt, when a FOR is to stop).
bool BatchBreakCheck(shell::Shell& shell);

// Hooks. The dispatcher's: runs the split line when its word is a batch word (CALL, GOTO,
// IF, FOR ...), EXIT /B in a batch file, or names a batch file; false when it is none.
bool RunBatchWord(shell::Shell& shell);
// Whether the split line is one RunBatchWord runs (a shell command, not a program).
bool IsBatchWord(shell::Shell& shell);
// The prompt's: a typed line that begins with IF, FOR, REM or '(' runs here; false for
// any other line.
bool RunPromptStatement(shell::Shell& shell, std::string_view line);
// The start file of the settings ([KOVA] StartFile=, a DOS path), run once before the first
// prompt with Extensions on.
void RunStartFile(shell::Shell& shell);
// One shot: the batch file kova was given, with its arguments (UTF-8).
void RunOneShotBatch(shell::Shell& shell, const std::string& file,
                     const std::vector<std::string>& args);

}  // namespace kova::extensions
