// Switches taken apart from the words, checked, and the help topic that /? shows; the
// questions that switches such as /P and /-Y ask.
#include "commands/switches.h"

#include <optional>

#include "base/ascii.h"
#include "base/charset.h"
#include "commands/messages.h"
#include "services/help_file.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr char Esc = 27;
constexpr char CtrlC = 3;  // reaches a question only while CheckBreak is off

// Expects text that starts with its slash, as AddWord cuts it, and peels it from the left: /-Y
// gives off and letter Y, /O:-D gives letter O and value "-D".
void AddSwitch(std::string_view typed, SwitchedWords& words) {
  Switch s;
  s.typed = std::string(typed);
  std::string_view rest = typed.substr(1);
  // The minus counts as "off" only with something after it; a lone /- keeps '-' as its letter, and
  // a lone / leaves the letter 0.
  if (!rest.empty() && rest[0] == '-' && rest.size() > 1) {
    s.off = true;
    rest.remove_prefix(1);
  }
  if (!rest.empty()) {
    s.letter = UpperAscii(rest[0]);
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
  s.value = std::string(rest);
  words.switches.push_back(std::move(s));
}

// Cuts one blank-free word at its slashes: a/b/-c adds the argument "a", then the switches /b and
// /-c.
void AddWord(std::string_view word, SwitchedWords& words) {
  size_t slash = word.find('/');
  // Without a slash, find gives npos and substr takes the whole word; a word that starts with a
  // slash adds no argument.
  if (slash != 0) words.args.emplace_back(word.substr(0, slash));
  while (slash != std::string_view::npos) {
    const size_t next = word.find('/', slash + 1);
    AddSwitch(word.substr(slash, next == std::string_view::npos ? next : next - slash), words);
    slash = next;
  }
}

}  // namespace

const Switch* SwitchedWords::Last(char letter) const {
  // Searched from the back, so a typed switch outranks a default, which SplitSwitches puts in
  // first.
  for (auto s = switches.rbegin(); s != switches.rend(); ++s) {
    if (s->letter == letter) return &*s;
  }
  return nullptr;
}

bool SwitchedWords::On(char letter) const {
  const Switch* s = Last(letter);
  return s != nullptr && !s->off;
}

void AddSwitchedText(std::string_view text, SwitchedWords& words) {
  while (!text.empty()) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // The text now starts with a non-blank, so end is at least 1 and each pass shortens it.
    const size_t end = text.find(' ');
    AddWord(text.substr(0, end), words);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
}

SwitchedWords SplitSwitches(shell::Shell& sh, int from, const char* defaults,
                            std::string_view taken) {
  SwitchedWords words;
  if (defaults != nullptr) {
    if (std::optional<std::string> text = sh.dos->DosGetEnvVar(defaults)) {
      // The variable's text is split into a list of its own, so that its plain words are dropped
      // and never become arguments.
      SwitchedWords given;
      AddSwitchedText(*text, given);
      for (Switch& s : given.switches) {
        if (s.letter != 0 && taken.find(s.letter) != std::string_view::npos) {
          words.switches.push_back(std::move(s));
        }
      }
    }
  }
  for (int i = from; i <= sh.line.ArgCount; ++i) AddWord(sh.Arg(i), words);
  return words;
}

bool KnownSwitches(shell::Shell& sh, const SwitchedWords& words, std::string_view known,
                   std::string_view withValue) {
  for (const Switch& s : words.switches) {
    const bool letterKnown = s.letter != 0 && known.find(s.letter) != std::string_view::npos;
    // Letter and value are judged apart: /WX has letter W and value "X", and passes only if W is
    // in both lists.
    const bool valueAllowed = s.value.empty() || withValue.find(s.letter) != std::string_view::npos;
    // A cancelling switch takes no value, even for a letter of withValue: /-O:N is refused.
    if (!letterKnown || !valueAllowed || (s.off && !s.value.empty())) {
      sh.Out().Write(InvalidSwitchMessage).Write(s.typed).EndLine();
      return false;
    }
  }
  return true;
}

bool AsksForTopic(shell::Shell& sh) {
  for (int i = 2; i <= sh.line.ArgCount; ++i) {
    if (sh.Arg(i) == "/?") return true;
  }
  return false;
}

int ShowHelpTopic(shell::Shell& sh, std::string_view word) {
  // The lines and the topic are views, not copies, so this buffer has to outlive them.
  std::string bytes;
  host::ReadHelpFile(sh.helpHostPath, bytes);
  const std::vector<std::string_view> lines = host::HelpLines(bytes);
  const std::vector<std::string_view> topic = host::HelpTopicLines(lines, word);
  if (topic.empty()) {
    sh.Out().Write("No help for ").Write(UpperText(word)).EndLine();
    return 1;
  }
  for (std::string_view line : topic) sh.Out().Write(Utf8ToCp1252Replacing(line)).EndLine();
  return 0;
}

char AskKey(shell::Shell& sh, std::string_view question, std::string_view answers, char no) {
  // Output still held back is sent first, so that it does not come after the question it leads up
  // to.
  sh.Out().Flush();
  textwindow::ConsoleOutput& screen = sh.console.WindowOut();
  screen.Write(question).Flush();
  for (;;) {
    const char key = static_cast<char>(sh.console.TakeKey());
    const char upper = UpperAscii(key);
    const bool refused = key == Esc || key == CtrlC;
    if (refused || answers.find(upper) != std::string_view::npos) {
      // Esc gives `no` even when `answers` lacks it, and the echo shows that letter, not the key
      // pressed.
      const char answer = refused ? no : upper;
      screen.Write(answer).EndLine();
      return answer;
    }
  }
}

}  // namespace kova::commands
