// The statements of the batch language that hold other commands: IF (with ELSE), FOR and
// blocks in parentheses, which may run over several lines. A statement is parsed from its
// raw text, %-forms untouched, so that what a variable holds never changes where a block
// ends; each command inside is expanded and parsed only when it runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

struct StatementNode {
  enum class Kind { Empty, Simple, Block, If, For };
  enum class Test { Exist, ErrorLevel, Defined, Compare };
  enum class After { Always, IfSuccess, IfFailure };  // & && || before it, after a block
  Kind kind = Kind::Empty;
  After after = After::Always;
  std::string text;  // Simple: a command line as written; Block: its redirections, if any
  std::vector<std::unique_ptr<StatementNode>> children;  // Block
  // IF
  Test test = Test::Compare;
  bool ignoreCase = false;
  bool negate = false;
  std::string op;           // ==, EQU, NEQ, LSS, LEQ, GTR, GEQ
  std::string left, right;  // raw operands (EXIST, ERRORLEVEL and DEFINED use left)
  std::unique_ptr<StatementNode> then, otherwise;
  // FOR
  char variable = 0;
  bool range = false;  // FOR /L: start, step, end
  std::string set;     // raw, between the parentheses
  std::unique_ptr<StatementNode> body;
};

struct ParsedStatement {
  enum class State { Ok, Incomplete, Bad };
  State state = State::Bad;
  std::unique_ptr<StatementNode> node;
  size_t end = 0;  // where the statement ended in the text (the lines after it are not its)
};

// One statement from text, whose lines are joined by '\n'. Incomplete: a block is still
// open at the end (the caller adds the next lines and tries again).
ParsedStatement ParseStatement(std::string_view text);
// Whether a command line begins with IF, FOR, REM or '(' (the prompt's statements).
bool BeginsStatement(std::string_view text);

// Runs a parsed statement. literal: its commands were expanded and parsed already (the IF
// or FOR of a command line's later part): each runs as one command, FOR's %V put in as
// text, nothing parsed again.
void RunStatement(shell::Shell& shell, const StatementNode& node, bool literal);

}  // namespace kova::extensions
