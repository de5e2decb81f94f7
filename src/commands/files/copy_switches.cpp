// COPY and MOVE with Extensions on. /Y copies over an existing file without asking, /-Y
// asks first ("Overwrite NAME (Yes/No/All)?"); asking is the default at the prompt (not in
// a batch file or a one-shot run), as later DOS versions did, and COPYCMD may hold /Y.
// Sources joined by '+' are concatenated into one destination, text mode unless /B: each source up
// to its first Ctrl+Z, one Ctrl+Z after the last. The concatenation is written beside the
// destination and renamed into place, so a source that is also the destination (COPY A+B A) is read
// whole first.
#include "commands/files/copy_switches.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "commands/commands.h"
#include "commands/files/copy_one.h"
#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "commands/switches.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr uint8_t PlainFileMask = dos::AttrReadOnly | dos::AttrArchive;
constexpr char CtrlZ = 26;
constexpr size_t BlockBytes = 65536;
constexpr const char* NotFound = "File not found - ";

// Whether to write over an existing destination: asks unless the answer is known.
bool MayOverwrite(shell::Shell& sh, const std::string& dest, bool& ask) {
  if (!ask) return true;
  const char answer = AskKey(sh, "Overwrite " + dest + " (Yes/No/All)?", "YNA", 'N');
  if (answer == 'A') ask = false;
  return answer != 'N';
}

// The source words of a concatenation: the words before the target joined, '+' parts
// with or without spaces around them; the target (empty when none) after them.
bool SplitConcatenation(const std::vector<std::string>& args, std::vector<std::string>& sources,
                        std::string& target) {
  std::string joined;
  size_t used = 0;
  for (; used < args.size(); ++used) {
    const std::string& a = args[used];
    const bool joins = joined.empty() || joined.back() == '+' || a.front() == '+';
    if (!joins) break;
    joined += a;
  }
  if (used + 1 < args.size()) return false;
  if (used < args.size()) target = args[used];
  size_t at = 0;
  while (at <= joined.size()) {
    const size_t plus = joined.find('+', at);
    const std::string part = joined.substr(at, plus == std::string::npos ? plus : plus - at);
    if (!part.empty()) sources.push_back(part);
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  return !sources.empty();
}

// Appends one open source to the open destination; in text mode up to its first Ctrl+Z.
bool AppendSource(dos::Dos& dos, int from, int to, bool text, std::vector<char>& block) {
  for (;;) {
    const int64_t got = dos.DosReadBlock(from, block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) return true;
    size_t keep = static_cast<size_t>(got);
    bool end = false;
    if (text) {
      for (size_t i = 0; i < keep; ++i) {
        if (block[i] == CtrlZ) {
          keep = i;
          end = true;
          break;
        }
      }
    }
    if (keep > 0 && dos.DosWriteBlock(to, block.data(), keep) != static_cast<int64_t>(keep)) {
      return false;
    }
    if (end) return true;
  }
}

int Concatenate(shell::Shell& sh, const std::vector<std::string>& sourceWords,
                const std::string& target, bool text, bool ask) {
  dos::Dos& dos = *sh.dos;
  auto& out = sh.Out();
  std::vector<std::string> sources;
  for (const std::string& word : sourceWords) {
    bool any = false;
    for (ArgumentSearch s(sh, word, PlainFileMask); s.Matched(); s.Next()) {
      sources.push_back(s.FullName());
      any = true;
    }
    if (!any) out.Write(NotFound).Write(word).EndLine();
  }
  if (sources.empty()) {
    out.Number(0, 9).Write(" File(s) copied").EndLine();
    return 1;
  }
  const std::string first = dos.DosSplitPath(sources[0]).name + dos.DosSplitPath(sources[0]).ext;
  const std::string dest = target.empty() ? sources[0] : BuildTargetName(dos, target, first);
  bool isSource = false;
  for (const std::string& s : sources) isSource = isSource || dos.SameFile(s, dest);
  if (dest.empty() || (IsPlainFile(dos, dest) && !isSource && !MayOverwrite(sh, dest, ask))) {
    if (dest.empty()) out.Write(Bell).Write(CreationErrorMessage).Write(target).EndLine();
    out.Number(0, 9).Write(" File(s) copied").EndLine();
    return dest.empty() ? 1 : 0;
  }
  // The result is written beside the destination and takes its name only when whole, so
  // a first source that is also the destination is read whole before it is replaced.
  int to = 0;
  if (dos.DosCreateFile(dest, to) != 0) {
    out.Write(Bell).Write(CreationErrorMessage).Write(dest).EndLine();
    out.Number(0, 9).Write(" File(s) copied").EndLine();
    return 1;
  }
  std::vector<char> block(BlockBytes);
  bool ok = true;
  for (const std::string& source : sources) {
    if (StopRequested(sh)) {
      ok = false;
      break;
    }
    out.Write(source).EndLine();
    int from = 0;
    if (dos.DosOpenFile(source, from) != 0) {
      out.Write(Bell).Write(ReadErrorMessage).Write(source).EndLine();
      ok = false;
      break;
    }
    ok = AppendSource(dos, from, to, text, block);
    dos.DosCloseFile(from);
    if (!ok) {
      out.Write(Bell).Write(ReadErrorMessage).Write(source).EndLine();
      break;
    }
  }
  if (ok && text && dos.DosWriteBlock(to, &CtrlZ, 1) != 1) ok = false;
  if (!ok) {
    dos.DosDiscardFile(to);
  } else if (dos.DosCloseFile(to) != 0) {
    out.Write(Bell).Write(CreationErrorMessage).Write(dest).EndLine();
    ok = false;
  }
  out.Number(ok ? 1 : 0, 9).Write(" File(s) copied").EndLine();
  return ok ? 0 : 1;
}

}  // namespace

int CopyWithSwitches(shell::Shell& sh) {
  const bool move = SameIgnoringAsciiCase(sh.Arg(1), "MOVE");
  const SwitchedWords words = SplitSwitches(sh, 2, "COPYCMD", "Y");
  if (!KnownSwitches(sh, words, move ? "Y" : "YB")) return 1;
  if (words.args.empty()) {
    sh.Out().Write(InvalidParameterCount).EndLine();
    return 1;
  }
  // Unless /Y or /-Y says otherwise, only a user at the prompt is asked.
  bool ask = words.Last('Y') != nullptr ? !words.On('Y') : !sh.scripted;
  std::vector<std::string> sourceWords;
  std::string target;
  const bool joined = !move && std::any_of(words.args.begin(), words.args.end(), [](auto& a) {
    return a.find('+') != std::string::npos;
  });
  if (joined) {
    if (!SplitConcatenation(words.args, sourceWords, target)) {
      sh.Out().Write(InvalidParameterCount).EndLine();
      return 1;
    }
    return Concatenate(sh, sourceWords, target, !words.On('B'), ask);
  }
  if (words.args.size() > 2) {
    sh.Out().Write(InvalidParameterCount).EndLine();
    return 1;
  }
  std::optional<std::string_view> targetWord;
  if (words.args.size() == 2) targetWord = words.args[1];
  ReplaceQuestion question;
  if (ask) question = [&sh, &ask](const std::string& dest) { return MayOverwrite(sh, dest, ask); };
  return CopyMatches(sh, words.args[0], targetWord, question);
}

}  // namespace kova::commands
