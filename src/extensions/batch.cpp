// The batch runner. Each shell keeps a job: the frames of the batch files running, one
// inside the other as CALL nests them. A frame runs its file a statement at a time (a
// statement may hold a block over several lines); GOTO, EXIT /B, an error and the user's
// stop end what runs now through BatchInterrupted, which every loop here tests.
#include "extensions/batch.h"
#include "extensions/batch_expansion.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/ascii.h"
#include "base/charset.h"
#include "commands/dispatch.h"
#include "dos/dos.h"
#include "extensions/batch_statements.h"
#include "extensions/batch_words.h"
#include "extensions/executor.h"
#include "extensions/extension_state.h"
#include "extensions/extension_words.h"
#include "extensions/variables.h"
#include "services/profile.h"
#include "shell/prompt.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

extern char** environ;

namespace kova::extensions {
namespace {

constexpr char CtrlC = 3;
constexpr char Esc = 27;
constexpr const char* SyntaxError = "Syntax error";
constexpr const char* LineTooLongError = "Line too long";
constexpr const char* NestingTooDeep = "Batch files nested too deep";
constexpr const char* LabelOutsideBatch =
    "Invalid attempt to call batch label outside of batch script.";

struct BatchJob {
  std::vector<std::unique_ptr<BatchFrame>> frames;
  std::vector<LoopVariable> promptLoops;
  bool terminated = false;    // the user ended the whole job
  bool promptStop = false;    // the user stopped a FOR typed at the prompt
  bool breakPending = false;  // Ctrl+C ended a program the job ran
};

BatchJob& JobOf(shell::Shell& shell) {
  static std::map<const shell::Shell*, BatchJob> jobs;
  return jobs[&shell];
}

}  // namespace

void RestoreLocalScope(shell::Shell& shell, const LocalScope& scope) {
  std::vector<std::string> names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    names.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& n : names) unsetenv(n.c_str());
  for (const std::string& entry : scope.environment) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  shell.dos->DosSetCurDir(scope.directory);
}

LocalScope SaveLocalScope(shell::Shell& shell) {
  LocalScope scope;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) scope.environment.emplace_back(*e);
  scope.directory = shell.dos->DosGetCurDir(0);
  return scope;
}

namespace {

// The statement's lines as the user sees them run, after the prompt.
void EchoStatement(shell::Shell& shell, const BatchText& text, size_t first, size_t last,
                   std::string_view firstText) {
  shell.CurrentDirectory = shell.dos->DosGetCurDir(0);
  shell.Out().Write(shell::PromptText(shell, shell.settings.Prompt)).Write(firstText).EndLine();
  for (size_t i = first + 1; i <= last; ++i) {
    shell.Out().Write(TrimBlanks(text.lines[i])).EndLine();
  }
}

bool EndsWithCaret(const std::string& s) {
  size_t carets = 0;
  for (size_t i = s.size(); i > 0 && s[i - 1] == '^'; --i) ++carets;
  return carets % 2 == 1;
}

// A replacement named without CALL takes the frame over; false when it cannot be read.
bool TakeReplacement(shell::Shell& shell, BatchFrame& frame) {
  BatchFileRef file = std::move(*frame.replacement);
  frame.replacement.reset();
  std::string why;
  std::shared_ptr<const BatchText> text = ReadBatchFile(file, why);
  if (!text) {
    WriteError(shell, why);
    shell.lastStatus = 1;
    return false;
  }
  frame.file = std::move(file);
  frame.text = std::move(text);
  frame.args = std::move(frame.replacementArgs);
  frame.replacementArgs.clear();
  frame.shift = 0;
  frame.next = 0;
  frame.loops.clear();
  return true;
}

void RunFrame(shell::Shell& shell, BatchFrame& frame) {
  BatchJob& job = JobOf(shell);
  ExtensionState& st = StateOf(shell);
  while (!frame.ended && !job.terminated) {
    if (frame.replacement && !TakeReplacement(shell, frame)) return;
    const BatchText& text = *frame.text;
    const size_t count = text.lines.size();
    if (frame.next >= count) return;
    const size_t first = frame.next;
    frame.line = first + 1;
    if (BatchBreakCheck(shell)) return;
    if (text.refused[first] != 0) {
      return BatchError(shell, text.refused[first] == RefusedLong ? LineTooLongError : SyntaxError);
    }
    std::string_view raw = TrimBlanks(text.lines[first]);
    bool hidden = false;
    while (!raw.empty() && raw[0] == '@') {
      hidden = true;
      raw = TrimBlanks(raw.substr(1));
    }
    if (raw.empty() || raw[0] == ':') {
      frame.next = first + 1;
      continue;
    }
    std::string statement(raw);
    size_t last = first;
    // A line ending in ^ goes on in the next one.
    while (EndsWithCaret(statement) && last + 1 < count && text.refused[last + 1] == 0) {
      statement.pop_back();
      statement += text.lines[++last];
      if (statement.size() > MaxBatchLine) return BatchError(shell, LineTooLongError);
    }
    const size_t joinedUpTo = last;
    ParsedStatement parsed = ParseStatement(statement);
    // A block still open takes more lines, twice as many each time, so that a long block
    // is parsed a few times, not once per line.
    for (size_t more = 1; parsed.state == ParsedStatement::State::Incomplete && last + 1 < count;
         more *= 2) {
      for (size_t k = 0; k < more && last + 1 < count; ++k) {
        if (text.refused[last + 1] != 0) {
          frame.line = last + 2;
          return BatchError(shell,
                            text.refused[last + 1] == RefusedLong ? LineTooLongError : SyntaxError);
        }
        statement += '\n';
        statement += text.lines[++last];
      }
      parsed = ParseStatement(statement);
    }
    if (parsed.state != ParsedStatement::State::Ok) return BatchError(shell, SyntaxError);
    // The lines the statement took: up to the end of the line it ended on.
    size_t used = joinedUpTo;
    for (size_t i = 0; i < parsed.end && i < statement.size(); ++i) {
      if (statement[i] == '\n') ++used;
    }
    frame.next = used + 1;
    frame.shown = st.echoOn && !hidden;
    if (frame.shown) {
      EchoStatement(shell, text, std::max(first, joinedUpTo), used,
                    std::string_view(statement).substr(0, statement.find('\n')));
    }
    RunStatement(shell, *parsed.node, false);
    if (frame.jumpTo) {
      frame.next = *frame.jumpTo;
      frame.jumpTo.reset();
    }
  }
}

// Pushes a frame and runs it to its end; the SETLOCALs it left open are undone.
int RunNewFrame(shell::Shell& shell, std::unique_ptr<BatchFrame> frame) {
  BatchJob& job = JobOf(shell);
  ExtensionState& st = StateOf(shell);
  const bool top = job.frames.empty();
  const bool echoBefore = st.echoOn;
  if (top) job.breakPending = false;  // a stop meant for what ran before
  job.frames.push_back(std::move(frame));
  BatchFrame& f = *job.frames.back();
  const bool scriptedBefore = shell.scripted;
  shell.scripted = true;
  RunFrame(shell, f);
  shell.scripted = scriptedBefore;
  if (!f.locals.empty()) RestoreLocalScope(shell, f.locals.front());
  job.frames.pop_back();
  if (top) {
    // A batch file's ECHO OFF lasts as long as it runs.
    st.echoOn = echoBefore;
    job.terminated = false;
    job.breakPending = false;
  }
  return shell.lastStatus;
}

bool IsDriveSwitch(const char* c) {
  return IsAsciiLetter(c[0]) && c[1] == ':' && c[2] == 0;
}

// Words something else runs before a batch file of that name is looked for.
bool TakenWord(const char* word) {
  return word[0] == 0 || IsExtensionWord(word) || FindBatchWord(word) != nullptr ||
         commands::IsBuiltinWord(word) || IsDriveSwitch(word);
}

// A built-in on its own with no redirection, in one shot: run at once, as the executor runs
// it with a window. The direct way's set-up (signals, pipes, file checks) is a batch
// loop's main cost otherwise. TYPE keeps the direct way, which hands it bytes as they are.
bool RunBuiltinAlone(shell::Shell& shell, const Pipeline& p) {
  if (!StateOf(shell).oneShot || p.stages.size() != 1 || !p.stages[0].redirections.empty()) {
    return false;
  }
  FillLine(shell, p.stages[0].text);
  const char* word = shell.line.ArgumentList[1];
  if (word[0] == 0 || shell::SameWord(word, "TYPE")) return false;
  if (!IsExtensionWord(word) && FindBatchWord(word) == nullptr && !commands::IsBuiltinWord(word)) {
    return false;
  }
  ExtensionState& st = StateOf(shell);
  st.outputIsWindow = false;  // standard output: MORE does not page
  shell.dos->EndCommand();
  DispatchExtended(shell);
  shell.dos->EndCommand();
  st.outputIsWindow = true;
  return true;
}

bool IsExitB(shell::Shell& shell) {
  return CurrentBatch(shell) != nullptr && shell::SameWord(shell.line.ArgumentList[1], "EXIT") &&
         shell.line.ArgCount >= 2 && shell::SameWord(shell.line.ArgumentList[2], "/B");
}

}  // namespace

BatchFrame* CurrentBatch(shell::Shell& shell) {
  BatchJob& job = JobOf(shell);
  return job.frames.empty() ? nullptr : job.frames.back().get();
}

std::vector<LoopVariable>& PromptLoops(shell::Shell& shell) {
  return JobOf(shell).promptLoops;
}

bool BatchInterrupted(shell::Shell& shell) {
  BatchJob& job = JobOf(shell);
  if (job.terminated) return true;
  if (job.frames.empty()) return job.promptStop;
  const BatchFrame& f = *job.frames.back();
  return f.ended || f.jumpTo.has_value() || f.replacement.has_value();
}

void BatchError(shell::Shell& shell, std::string_view what) {
  BatchFrame* f = CurrentBatch(shell);
  shell.lastStatus = 1;
  if (f == nullptr) {
    WriteError(shell, what);
    return;
  }
  WriteError(shell,
             std::string(what) + " in line " + std::to_string(f->line) + " of " + f->file.name);
  f->ended = true;
}

int InvokeBatchFile(shell::Shell& shell, const BatchFileRef& file, std::vector<std::string> args,
                    bool call) {
  BatchJob& job = JobOf(shell);
  if (!call && !job.frames.empty()) {
    BatchFrame& f = *job.frames.back();
    f.replacement = file;
    f.replacementArgs = std::move(args);
    return shell.lastStatus;
  }
  if (job.frames.size() >= MaxBatchDepth) {
    BatchError(shell, NestingTooDeep);
    return 1;
  }
  std::string why;
  std::shared_ptr<const BatchText> text = ReadBatchFile(file, why);
  if (!text) {
    WriteError(shell, why);
    shell.lastStatus = 1;
    return 1;
  }
  auto frame = std::make_unique<BatchFrame>();
  frame->file = file;
  frame->text = std::move(text);
  frame->args = std::move(args);
  return RunNewFrame(shell, std::move(frame));
}

int CallLabel(shell::Shell& shell, std::string_view label, std::vector<std::string> args) {
  BatchFrame* f = CurrentBatch(shell);
  if (f == nullptr) {
    WriteError(shell, LabelOutsideBatch);
    shell.lastStatus = 1;
    return 1;
  }
  std::optional<size_t> at = FindLabel(*f, LabelName(label));
  if (!at) {
    WriteError(shell, std::string("Label not found in line ") + std::to_string(f->line) + " of " +
                          f->file.name);
    shell.lastStatus = 1;
    return 1;
  }
  if (JobOf(shell).frames.size() >= MaxBatchDepth) {
    BatchError(shell, NestingTooDeep);
    return 1;
  }
  auto frame = std::make_unique<BatchFrame>();
  frame->file = f->file;
  frame->text = f->text;
  frame->args = std::move(args);
  frame->next = *at + 1;
  return RunNewFrame(shell, std::move(frame));
}

std::optional<size_t> FindLabel(const BatchFrame& frame, const std::string& name) {
  auto it = frame.text->labels.find(name);
  if (it == frame.text->labels.end()) return std::nullopt;
  // Searched from the line after this one, then from the top, as DOS does.
  for (size_t at : it->second) {
    if (at >= frame.line) return at;
  }
  return it->second.front();
}

std::vector<std::string> BatchArguments(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  auto separator = [](char c) { return IsBlank(c) || c == ',' || c == ';' || c == '='; };
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    if (i >= text.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < text.size() && (quoted || !separator(text[i])); ++i) {
      if (text[i] == '"') quoted = !quoted;
      word += text[i];
    }
    words.push_back(std::move(word));
  }
  return words;
}

void RunCommandText(shell::Shell& shell, std::string_view text) {
  ParseResult parsed = ParseLine(text, CurrentParseOptions(shell));
  if (!parsed.Ok()) {
    if (CurrentBatch(shell) != nullptr) {
      BatchError(shell, parsed.error == LineTooLong ? LineTooLongError : SyntaxError);
    } else {
      WriteError(shell, parsed.error);
      shell.lastStatus = 1;
    }
    return;
  }
  BatchJob& job = JobOf(shell);
  for (const Pipeline& p : parsed.list.pipelines) {
    if (BatchInterrupted(shell)) return;
    if (p.chain == Chain::IfSuccess && shell.lastStatus != 0) continue;
    if (p.chain == Chain::IfFailure && shell.lastStatus == 0) continue;
    if (!RunBuiltinAlone(shell, p)) RunPipeline(shell, p);
    ReapStarted(shell);
    if (shell.lastStatus == 128 + SIGINT) job.breakPending = true;
  }
}

void EchoLoopCommand(shell::Shell& shell, std::string_view expanded) {
  BatchFrame* f = CurrentBatch(shell);
  if (f == nullptr || !f->shown || !StateOf(shell).echoOn) return;
  shell.CurrentDirectory = shell.dos->DosGetCurDir(0);
  shell.Out().Write(shell::PromptText(shell, shell.settings.Prompt)).Write(expanded).EndLine();
}

bool BatchBreakCheck(shell::Shell& shell) {
  BatchJob& job = JobOf(shell);
  if (job.terminated) return true;
  if (StateOf(shell).oneShot) return false;
  bool asked = job.breakPending;
  job.breakPending = false;
  if (!asked && shell.console.KeyWaiting()) {
    // Ctrl+C and Esc throw away what was typed before them, as DOS does.
    const int waiting = shell.console.KeyQueueCount();
    for (int i = 0; i < waiting && !asked; ++i) {
      const char key = static_cast<char>(shell.console.QueuedKey(i));
      if (key != CtrlC && key != Esc) continue;
      for (int k = 0; k <= i; ++k) shell.console.TakeKey();
      asked = true;
    }
  }
  if (!asked) return false;
  if (job.frames.empty()) {
    job.promptStop = true;
    return true;
  }
  return AskTerminate(shell);
}

bool AskTerminate(shell::Shell& shell) {
  BatchJob& job = JobOf(shell);
  textwindow::ConsoleOutput& screen = shell.console.WindowOut();
  shell.Out().Flush();
  screen.Write(TerminateQuestion).Flush();
  for (;;) {
    const char key = static_cast<char>(shell.console.TakeKey());
    const char upper = UpperAscii(key);
    if (upper == 'Y' || upper == 'N' || key == CtrlC) {
      screen.Write(key == CtrlC ? 'Y' : upper).EndLine();
      if (upper == 'N') return false;
      job.terminated = true;
      shell.lastStatus = 1;
      return true;
    }
  }
}

bool IsBatchWord(shell::Shell& shell) {
  const char* word = shell.line.ArgumentList[1];
  if (FindBatchWord(word) != nullptr || IsExitB(shell)) return true;
  return !TakenWord(word) && FindBatchFile(shell, word).has_value();
}

bool RunBatchWord(shell::Shell& shell) {
  const char* word = shell.line.ArgumentList[1];
  if (const BatchWordEntry* w = FindBatchWord(word)) {
    shell.stopped = false;
    shell.lastStatus = w->handler(shell);
    return true;
  }
  if (IsExitB(shell)) {
    BatchFrame* f = CurrentBatch(shell);
    f->ended = true;
    if (shell.line.ArgCount >= 3) {
      shell.lastStatus =
          static_cast<int>(std::strtol(std::string(shell.Arg(3)).c_str(), nullptr, 10) & 0xFF);
    }
    return true;
  }
  if (TakenWord(word)) return false;
  std::optional<BatchFileRef> file = FindBatchFile(shell, word);
  if (!file) return false;
  InvokeBatchFile(shell, *file, BatchArguments(shell.line.RawLine), false);
  return true;
}

bool RunPromptStatement(shell::Shell& shell, std::string_view line) {
  if (!BeginsStatement(line)) return false;
  LoadEnvironmentSection(shell);
  BatchJob& job = JobOf(shell);
  job.promptStop = false;
  job.breakPending = false;
  std::string_view text = TrimBlanks(line);
  while (!text.empty() && text[0] == '@') text = TrimBlanks(text.substr(1));
  ParsedStatement parsed = ParseStatement(text);
  if (parsed.state != ParsedStatement::State::Ok || parsed.end < text.size()) {
    WriteError(shell, SyntaxIncorrect);
    shell.lastStatus = 1;
    return true;
  }
  RunStatement(shell, *parsed.node, false);
  job.promptStop = false;
  return true;
}

void RunStartFile(shell::Shell& shell) {
  if (!shell.settings.Extensions || shell.settingsHostPath.empty()) return;
  std::string value = host::GetPrivateProfileString(shell::SettingsSection, "StartFile", "",
                                                    std::string::npos, shell.settingsHostPath);
  value = std::string(TrimBlanks(Utf8ToCp1252(value).value_or(value)));
  if (value.empty()) return;
  LoadEnvironmentSection(shell);
  std::optional<BatchFileRef> file = FindBatchFile(shell, value);
  if (!file) {
    WriteError(shell, BatchFileMissing);
    return;
  }
  InvokeBatchFile(shell, *file, {value}, true);
  shell.dos->EndCommand();
}

void RunOneShotBatch(shell::Shell& shell, const std::string& file,
                     const std::vector<std::string>& args) {
  LoadEnvironmentSection(shell);
  std::optional<BatchFileRef> found = FindBatchFileArgument(shell, file);
  if (!found) {
    WriteError(shell, "Bad command or file name");
    shell.lastStatus = 1;
    return;
  }
  std::vector<std::string> words{Utf8ToCp1252Replacing(file)};
  for (const std::string& a : args) words.push_back(Utf8ToCp1252Replacing(a));
  InvokeBatchFile(shell, *found, std::move(words), true);
}

}  // namespace kova::extensions
