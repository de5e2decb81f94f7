// CALL, GOTO, SHIFT, SETLOCAL, ENDLOCAL, PAUSE and REM, and IF and FOR as words. Each
// acts on the batch file running (batch.h); at the prompt the ones that need one do
// nothing, as on DOS.
#include "extensions/batch_words.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/ascii.h"
#include "dos/dos.h"
#include "extensions/batch.h"
#include "extensions/batch_statements.h"
#include "extensions/executor.h"
#include "extensions/extension_state.h"
#include "extensions/extension_words.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

namespace kova::extensions {
namespace {

constexpr const char* NoLabel = "Label not found";

int CallCommand(shell::Shell& shell) {
  std::string_view rest = TrimBlanks(ArgumentText(shell));
  if (rest.empty()) return shell.lastStatus;
  std::vector<std::string> words = BatchArguments(rest);
  if (rest[0] == ':') return CallLabel(shell, words[0], words);
  const std::string first = words.empty() ? std::string() : words[0];
  if (FindBatchWord(first.c_str()) == nullptr && !IsExtensionWord(first.c_str())) {
    if (std::optional<BatchFileRef> file = FindBatchFile(shell, first)) {
      return InvokeBatchFile(shell, *file, std::move(words), true);
    }
  }
  // Anything else runs as the command it is (expanded and parsed already).
  Pipeline p;
  SimpleCommand c;
  c.text = std::string(rest);
  p.stages.push_back(std::move(c));
  return RunPipeline(shell, p);
}

int GotoCommand(shell::Shell& shell) {
  BatchFrame* f = CurrentBatch(shell);
  if (f == nullptr) return 0;
  std::string_view target = TrimBlanks(ArgumentText(shell));
  const std::string label = LabelName(target);
  if (label.empty()) {
    BatchError(shell, NoLabel);
    return 1;
  }
  std::optional<size_t> at = FindLabel(*f, label);
  if (!at && label == "EOF") {
    f->ended = true;
    return shell.lastStatus;
  }
  if (!at) {
    BatchError(shell, NoLabel);
    return 1;
  }
  f->jumpTo = *at + 1;
  return shell.lastStatus;
}

int ShiftCommand(shell::Shell& shell) {
  if (BatchFrame* f = CurrentBatch(shell)) ++f->shift;
  return 0;
}

int SetlocalCommand(shell::Shell& shell) {
  if (BatchFrame* f = CurrentBatch(shell)) f->locals.push_back(SaveLocalScope(shell));
  return 0;
}

int EndlocalCommand(shell::Shell& shell) {
  BatchFrame* f = CurrentBatch(shell);
  if (f == nullptr || f->locals.empty()) return 0;
  RestoreLocalScope(shell, f->locals.back());
  f->locals.pop_back();
  return 0;
}

int PauseCommand(shell::Shell& shell) {
  shell.Out().Write(PauseText).Flush();
  ExtensionState& st = StateOf(shell);
  if (st.input != nullptr) {
    std::string chunk;
    st.input->Read(chunk);
  } else if (st.oneShot) {
    char c;
    while (read(0, &c, 1) < 0 && errno == EINTR) {
    }
  } else {
    const uint8_t key = shell.console.TakeKey();
    if (key == 3 && CurrentBatch(shell) != nullptr) {
      shell.Out().EndLine();
      AskTerminate(shell);
      return shell.lastStatus;
    }
  }
  shell.Out().EndLine();
  return 0;
}

int RemCommand(shell::Shell& shell) {
  return shell.lastStatus;
}

// IF or FOR later in a line: the command's text was expanded and parsed already, so what
// they run is run as it stands.
int StatementWord(shell::Shell& shell) {
  ParsedStatement parsed = ParseStatement(shell.line.RawLine);
  if (parsed.state != ParsedStatement::State::Ok) {
    if (CurrentBatch(shell) != nullptr) {
      BatchError(shell, "Syntax error");
    } else {
      WriteError(shell, SyntaxIncorrect);
    }
    return 1;
  }
  RunStatement(shell, *parsed.node, true);
  return shell.lastStatus;
}

constexpr BatchWordEntry Words[] = {
    {"CALL", CallCommand}, {"ENDLOCAL", EndlocalCommand}, {"FOR", StatementWord},
    {"GOTO", GotoCommand}, {"IF", StatementWord},         {"PAUSE", PauseCommand},
    {"REM", RemCommand},   {"SETLOCAL", SetlocalCommand}, {"SHIFT", ShiftCommand},
};

}  // namespace

const BatchWordEntry* FindBatchWord(const char* word) {
  for (const BatchWordEntry& w : Words) {
    if (shell::SameWord(w.word, word)) return &w;
  }
  return nullptr;
}

}  // namespace kova::extensions
