// The %-forms of batch files and of FOR at the prompt: what %0 to %9, %*, %~1 and its
// modifiers, %%, FOR's variables and %NAME% stand for where the shell runs now. The
// parser asks through ParseOptions; IF's operands and FOR's sets through ExpandWord.
#include "extensions/batch_expansion.h"

#include "base/ascii.h"
#include "dos/dos.h"
#include "extensions/batch.h"
#include "extensions/variables.h"
#include "shell/shell.h"

namespace kova::extensions {
namespace {

std::string Unquoted(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

const LoopVariable* FindLoop(const std::vector<LoopVariable>& loops, char name) {
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

bool IsModifier(char c) {
  c = UpperAscii(c);
  return c == 'F' || c == 'D' || c == 'P' || c == 'N' || c == 'X';
}

// A value with %~ modifiers: f the full path, d its drive, p its directory, n its name,
// x its extension; none: the value without its quotes.
std::string Modified(shell::Shell& shell, std::string_view mods, const std::string& value,
                     const std::string* fullPath) {
  std::string plain = Unquoted(value);
  if (mods.empty() || (plain.empty() && fullPath == nullptr)) return plain;
  std::string full = fullPath != nullptr ? *fullPath : shell.dos->DosExpandPath(plain);
  if (full.empty()) return plain;
  const size_t slash = full.find_last_of('\\');
  const std::string drive = full.substr(0, 2);
  const std::string dir = slash == std::string::npos ? "\\" : full.substr(2, slash - 1);
  // The name and extension as written (DosExpandPath gives capitals); the batch file's
  // own as its DOS name.
  const size_t typedCut = plain.find_last_of("\\:");
  const std::string file =
      fullPath != nullptr || plain.empty()
          ? (slash == std::string::npos ? full : full.substr(slash + 1))
          : (typedCut == std::string::npos ? plain : plain.substr(typedCut + 1));
  const size_t dot = file.rfind('.');
  const std::string name = file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  std::string out;
  bool any = false;
  for (char m : mods) {
    if (UpperAscii(m) == 'F') return full;
  }
  for (char part : {'D', 'P', 'N', 'X'}) {
    for (char m : mods) {
      if (UpperAscii(m) != part) continue;
      out += part == 'D' ? drive : part == 'P' ? dir : part == 'N' ? name : ext;
      any = true;
      break;
    }
  }
  return any ? out : plain;
}

std::string Argument(const BatchFrame& f, size_t i) {
  const size_t at = f.shift + i;
  return at < f.args.size() ? f.args[at] : std::string();
}

std::string AllArguments(const BatchFrame& f) {
  std::string all;
  for (size_t i = 1; i < f.args.size(); ++i) {
    if (i > 1) all += ' ';
    all += f.args[i];
  }
  return all;
}

// The batch file's own DOS path, for %~f0 and the like.
std::string OwnPath(shell::Shell& shell, const BatchFrame& f) {
  return shell.dos->DosPathOfHost(f.file.hostPath).value_or(f.file.name);
}

std::optional<PercentForm> BatchForm(shell::Shell& shell, const BatchFrame& f,
                                     std::string_view after) {
  if (after.empty()) return std::nullopt;
  const char c = after[0];
  if (c == '%') {
    // %%V, %%~nV: FOR's variables; a lone %% is one '%'.
    if (after.size() >= 2 && FindLoop(f.loops, after[1])) {
      return PercentForm{2, FindLoop(f.loops, after[1])->value};
    }
    if (after.size() >= 3 && after[1] == '~') {
      size_t j = 2;
      while (j < after.size() && IsModifier(after[j]) && !FindLoop(f.loops, after[j])) ++j;
      if (j < after.size() && FindLoop(f.loops, after[j])) {
        return PercentForm{j + 1, Modified(shell, after.substr(2, j - 2),
                                           FindLoop(f.loops, after[j])->value, nullptr)};
      }
    }
    return PercentForm{1, "%"};
  }
  if (c >= '0' && c <= '9') return PercentForm{1, Argument(f, static_cast<size_t>(c - '0'))};
  if (c == '*') return PercentForm{1, AllArguments(f)};
  if (c == '~') {
    size_t j = 1;
    while (j < after.size() && IsModifier(after[j])) ++j;
    if (j < after.size() && after[j] >= '0' && after[j] <= '9') {
      const size_t i = static_cast<size_t>(after[j] - '0');
      std::string own;
      if (i + f.shift == 0) own = OwnPath(shell, f);
      return PercentForm{j + 1, Modified(shell, after.substr(1, j - 1), Argument(f, i),
                                         own.empty() ? nullptr : &own)};
    }
  }
  return std::nullopt;
}

std::optional<PercentForm> PromptForm(shell::Shell& shell, std::string_view after) {
  const std::vector<LoopVariable>& loops = PromptLoops(shell);
  if (after.empty()) return std::nullopt;
  if (const LoopVariable* v = FindLoop(loops, after[0])) return PercentForm{1, v->value};
  if (after[0] == '~') {
    size_t j = 1;
    while (j < after.size() && IsModifier(after[j]) && !FindLoop(loops, after[j])) ++j;
    if (j < after.size() && FindLoop(loops, after[j])) {
      return PercentForm{j + 1, Modified(shell, after.substr(1, j - 1),
                                         FindLoop(loops, after[j])->value, nullptr)};
    }
  }
  return std::nullopt;
}

}  // namespace

ParseOptions CurrentParseOptions(shell::Shell& shell) {
  BatchFrame* f = CurrentBatch(shell);
  if (f == nullptr) {
    ParseOptions o = ShellParseOptions(shell);
    if (!PromptLoops(shell).empty()) {
      o.percentForm = [&shell](std::string_view after) { return PromptForm(shell, after); };
    }
    return o;
  }
  ParseOptions o;
  // In a batch file a name that is not defined stands for nothing.
  o.variable = [&shell](std::string_view name) -> std::optional<std::string> {
    return VariableValue(shell, name).value_or(std::string());
  };
  o.percentForm = [&shell, f](std::string_view after) { return BatchForm(shell, *f, after); };
  return o;
}

std::string ExpandWord(shell::Shell& shell, std::string_view raw) {
  const ParseOptions o = CurrentParseOptions(shell);
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != '%') {
      out += raw[i++];
      continue;
    }
    std::string_view after = raw.substr(i + 1);
    if (o.percentForm) {
      if (std::optional<PercentForm> form = o.percentForm(after)) {
        out += form->value;
        i += 1 + form->length;
        continue;
      }
    }
    const size_t close = after.find('%');
    if (close == std::string_view::npos) {
      out += '%';
      ++i;
      continue;
    }
    std::optional<std::string> value;
    if (close > 0 && o.variable) value = o.variable(after.substr(0, close));
    out += value ? *value : std::string(raw.substr(i, close + 2));
    i += close + 2;
  }
  return out;
}
}  // namespace kova::extensions
