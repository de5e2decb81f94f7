// The extension language's parser: one raw line (the shell's character set) becomes a list
// of pipelines of simple commands, each with its redirections. Quotes, ^ escapes and
// %NAME% expansion are settled here; what a command word names is the dispatcher's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::extensions {

// A command's own text may be as long as the shell's command line holds (255 characters);
// a line that expansion makes reach this length is refused.
constexpr size_t MaxExpandedLine = 255;
// A pipeline of more stages than this is refused before anything runs.
constexpr size_t MaxPipelineStages = 32;

constexpr const char* SyntaxIncorrect = "The syntax of the command is incorrect.";
constexpr const char* LineTooLong = "The input line is too long.";
constexpr const char* TooManyStages = "Too many commands in one pipeline.";

enum class RedirectKind {
  Output,         // >   (1> too)
  Append,         // >>  (1>> too)
  Input,          // <
  ErrorOutput,    // 2>
  ErrorAppend,    // 2>>
  ErrorToOutput,  // 2>&1: errors go where the output goes at that point
};

struct Redirection {
  RedirectKind kind = RedirectKind::Output;
  std::string target;  // a DOS path, quotes and escapes removed; empty for 2>&1
};

struct SimpleCommand {
  // The command line as the dispatcher gets it: operators and redirections taken out,
  // variables expanded, ^ escapes resolved, double quotes kept, ends trimmed of spaces.
  std::string text;
  std::vector<Redirection> redirections;  // in the order typed
};

// How a pipeline is joined to the one before it; the first always runs.
enum class Chain {
  Always,     // & (or the start of the line)
  IfSuccess,  // && : runs when the status so far is 0
  IfFailure,  // || : runs when the status so far is not 0
};

struct Pipeline {
  Chain chain = Chain::Always;
  std::vector<SimpleCommand> stages;  // joined by |, at least one
};

struct CommandList {
  std::vector<Pipeline> pipelines;  // empty for an empty line
};

// What a '%' starts for a caller that knows forms of its own (a batch file's %1, %*, %%):
// given the text after the '%', the count of characters of it that the form takes and
// what it stands for; nothing when no such form starts there.
struct PercentForm {
  size_t length = 0;
  std::string value;
};

struct ParseOptions {
  // The value of NAME in %NAME%, or nothing when NAME is not defined (the text then stays
  // as typed). Empty: no variables.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // Tried first at each '%' outside quotes and inside them.
  std::function<std::optional<PercentForm>(std::string_view afterPercent)> percentForm;
};

// A parsed line, or the one line of message that says why it was refused (nothing has run).
struct ParseResult {
  CommandList list;
  std::string error;
  bool Ok() const { return error.empty(); }
};

// Operators (> >> < 2> 2>> 2>&1 | && || &) are recognised outside double quotes, with or
// without spaces around them. ^ takes the next character literally outside quotes. An
// expanded value is text, never operators: a variable holding "&" or ">" runs nothing.
// A '%' with no closing '%' stays as typed, as it does in cmd.
ParseResult ParseLine(std::string_view line, const ParseOptions& options = {});

}  // namespace kova::extensions
