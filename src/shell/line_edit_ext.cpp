// The line is drawn through the console output: after each change the cursor is placed at
// the line's start, the line written again (blanks covering what it no longer holds), and
// the cursor placed at its position. A line that scrolls the screen moves its start up.
#include "shell/line_edit_ext.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/charset.h"
#include "shell/completion.h"
#include "shell/kept_history.h"
#include "shell/prompt.h"
#include "shell/shell.h"

namespace kova::shell {
namespace {

using textwindow::Console;

constexpr size_t MostLength = 255;       // as the plain editor: the 256th character beeps
constexpr size_t MostListed = 20;        // F7 lists the newest lines, this many at most
constexpr size_t MostCompletions = 200;  // a second Tab lists this many names at most
constexpr const char* SearchLead = "(reverse-i-search)`";
constexpr const char* SearchJoin = "': ";
constexpr const char* PickQuestion = "Line number: ";
constexpr const char* MoreNames = "...";

// The key-downs this editor takes as input; with Shift held, and Ctrl+Home, Ctrl+End,
// Ctrl+Up and Ctrl+Down, they scroll the view as they always do.
bool WantedKey(uint8_t vk, bool ctrl, bool shift) {
  if (shift) return false;
  switch (vk) {
    case host::VK_LEFT:
    case host::VK_RIGHT:
      return true;
    case host::VK_HOME:
    case host::VK_END:
    case host::VK_UP:
    case host::VK_DOWN:
    case host::VK_DELETE:
    case host::VK_INSERT:
    case host::VK_F3:
    case host::VK_F7:
    case host::VK_F8:
      return !ctrl;
    default:
      return false;
  }
}

// The key queue's entry of a key pressed alone.
constexpr uint16_t Virtual(uint8_t vk) {
  return static_cast<uint16_t>(Console::VirtualKey | vk);
}

// Words, for Ctrl+Left and Ctrl+Right, are what the tokeniser splits: runs between spaces.
bool IsWordChar(char c) {
  return c != ' ';
}

// One line being edited: the characters, the cursor, where the line is on the screen,
// and where the history keys have got to.
struct LineEdit {
  LineEdit(Shell& sh, KeptHistory& k, char* l) : shell(sh), kept(k), line(l) {}

  Shell& shell;
  KeptHistory& kept;
  char* line;
  size_t length = 0;
  size_t cursor = 0;
  bool overwrite = false;
  int startCol = 0;  // the screen cell of the line's first character
  int startRow = 0;
  size_t shown = 0;       // characters the last drawing wrote
  size_t historyPos = 0;  // kept.Count() while no kept line is shown
  std::string typed;      // the line as typed before Up or Down first left it
  std::string searchPrefix;
  size_t searchPos = 0;
  uint16_t lastKey = 0;
  bool ambiguousTab = false;  // the last Tab found several names: another one lists them
  bool done = false;
  bool dropped = false;  // Ctrl+C: the line is not kept

  textwindow::CharScreen& Screen() { return shell.window.Screen(); }
  void Beep() { shell.windows.MessageBeep(0); }
  std::string_view Text() const { return std::string_view(line, length); }

  void StartHere() {
    startCol = Screen().CursorCol();
    startRow = Screen().CursorRow();
    shown = 0;
  }

  void PlaceAt(size_t index) {
    int width = Screen().Width();
    size_t cell = static_cast<size_t>(startCol) + index;
    int row = startRow + static_cast<int>(cell / width);
    int col = static_cast<int>(cell % width);
    row = std::clamp(row, 0, Screen().Height() - 1);
    shell.window.PlaceCursor(col + 1, row + 1);
  }

  // Writes text from `from` on (and blanks over what the last drawing showed past its
  // end), then places the cursor at caret.
  void Draw(std::string_view text, size_t caret, size_t from = 0) {
    from = std::min(from, text.size());
    PlaceAt(from);
    std::string out(text.substr(from));
    // A pasted Tab is kept in the line but takes one cell, as every character does here.
    std::replace(out.begin(), out.end(), '\t', ' ');
    if (shown > text.size()) out.append(shown - text.size(), ' ');
    int width = Screen().Width();
    size_t end = static_cast<size_t>(startCol) + from + out.size();
    int expected = startRow + static_cast<int>(end / width);
    shell.Out().Write(out);
    // Rows the screen scrolled up while this was written.
    if (!out.empty() && expected > Screen().CursorRow())
      startRow -= expected - Screen().CursorRow();
    shown = text.size();
    PlaceAt(caret);
  }
  void Redraw(size_t from = 0) { Draw(Text(), cursor, from); }

  void SetLine(std::string_view text, std::optional<size_t> caret = std::nullopt) {
    length = std::min(text.size(), MostLength);
    std::memcpy(line, text.data(), length);
    cursor = std::min(caret.value_or(length), length);
    Redraw();
  }

  // The prompt and the line again, at the start of a row below a list written under it.
  void PromptAndLineAgain() {
    ExpandPrompt(shell);
    StartHere();
    Redraw();
  }

  void EndBelowLine() {
    PlaceAt(length);
    shell.Out().EndLine();
  }

  void Insert(char ch) {
    if (overwrite && cursor < length) {
      line[cursor++] = ch;
      Redraw(cursor - 1);
      return;
    }
    if (length >= MostLength) {
      Beep();
      return;
    }
    std::memmove(line + cursor + 1, line + cursor, length - cursor);
    line[cursor] = ch;
    ++length;
    ++cursor;
    Redraw(cursor - 1);
  }

  void Remove(size_t at) {
    std::memmove(line + at, line + at + 1, length - at - 1);
    --length;
    if (cursor > at) --cursor;
    Redraw(at);
  }

  // Replaces the characters from..to with text; false (nothing changed) when the line
  // would grow too long.
  bool Replace(size_t from, size_t to, std::string_view text) {
    if (length - (to - from) + text.size() > MostLength) return false;
    std::string next(line, from);
    next.append(text);
    next.append(line + to, length - to);
    std::memcpy(line, next.data(), next.size());
    length = next.size();
    cursor = from + text.size();
    Redraw(from);
    return true;
  }

  size_t WordLeft() const {
    size_t i = cursor;
    while (i > 0 && !IsWordChar(line[i - 1])) --i;
    while (i > 0 && IsWordChar(line[i - 1])) --i;
    return i;
  }
  size_t WordRight() const {
    size_t i = cursor;
    while (i < length && IsWordChar(line[i])) ++i;
    while (i < length && !IsWordChar(line[i])) ++i;
    return i;
  }
  void MoveTo(size_t index) {
    cursor = index;
    PlaceAt(cursor);
  }

  void HistoryUp() {
    if (historyPos == kept.Count()) typed.assign(line, length);
    if (historyPos == 0) return;
    --historyPos;
    SetLine(kept.Line(historyPos));
  }
  void HistoryDown() {
    if (historyPos >= kept.Count()) return;
    ++historyPos;
    SetLine(historyPos == kept.Count() ? std::string_view(typed) : kept.Line(historyPos));
  }

  // F3: the rest of the newest kept line from the cursor's column on, as cmd gives it,
  // written over what follows the cursor; the cursor goes to its end.
  void LastLine() {
    if (kept.Count() == 0) return;
    const std::string& last = kept.Line(kept.Count() - 1);
    if (last.size() <= cursor) return;
    std::string next(line, length);
    next.replace(cursor, std::min(length, last.size()) - cursor, last, cursor);
    SetLine(next, last.size());
  }

  // F8 (or the settings' search key, which comes as key): the newest line, before the one
  // last found, that begins with the text before the cursor; the cursor stays where it
  // is, so the same key again goes on further back.
  void SearchPrefix(uint16_t key) {
    if (lastKey != key) {
      searchPrefix.assign(line, cursor);
      searchPos = kept.Count();
    }
    long found = kept.FindPrefix(searchPrefix, searchPos);
    if (found < 0) found = kept.FindPrefix(searchPrefix, kept.Count());  // from the newest again
    if (found < 0) {
      Beep();
      return;
    }
    searchPos = static_cast<size_t>(found);
    historyPos = kept.Count();
    SetLine(kept.Line(searchPos), searchPrefix.size());
  }

  // F7: the newest kept lines, numbered, under the line; a number picks one.
  void PickFromList() {
    if (kept.Count() == 0) {
      Beep();
      return;
    }
    size_t n = std::min(kept.Count(), MostListed);
    size_t first = kept.Count() - n;
    EndBelowLine();
    for (size_t i = 0; i < n; ++i) {
      shell.Out().Number(static_cast<int64_t>(i + 1), 3).Write(": ").Write(kept.Line(first + i));
      shell.Out().EndLine();
    }
    shell.Out().Write(PickQuestion);
    std::string digits;
    std::optional<size_t> picked;
    for (;;) {
      uint16_t key = shell.console.TakeEditKey();
      if (key == 13) {
        size_t k = digits.empty() ? 0 : std::stoul(digits);
        if (k >= 1 && k <= n) picked = first + k - 1;
        break;
      }
      if (key == 27 || key == 3) break;
      if (key == 8 && !digits.empty()) {
        digits.pop_back();
        shell.Out().Write('\b');
      } else if (key >= '0' && key <= '9' && digits.size() < 4) {
        digits += static_cast<char>(key);
        shell.Out().Write(static_cast<char>(key));
      } else {
        Beep();
      }
    }
    shell.Out().EndLine();
    PromptAndLineAgain();
    if (picked) {
      historyPos = *picked;
      SetLine(kept.Line(*picked));
    }
  }

  // Ctrl+R: the line becomes the newest kept line holding what is typed meanwhile; Ctrl+R
  // again looks further back. Esc gives back the line as it was; any other key takes the
  // line found and then acts as itself, so Enter runs it.
  std::optional<uint16_t> SearchText() {
    std::string original(line, length);
    size_t originalCursor = cursor;
    std::string query;
    long match = -1;
    auto show = [&] {
      std::string d = SearchLead + query + SearchJoin;
      size_t caret = d.size();
      d += match >= 0 ? kept.Line(static_cast<size_t>(match)) : original;
      Draw(d, caret);
    };
    show();
    for (;;) {
      uint16_t key = shell.console.TakeEditKey();
      if (key == 18) {
        long older =
            match >= 0 && !query.empty() ? kept.FindText(query, static_cast<size_t>(match)) : -1;
        if (older >= 0) {
          match = older;
        } else {
          Beep();
        }
      } else if (key == 8) {
        if (!query.empty()) query.pop_back();
        match = query.empty() ? -1 : kept.FindText(query, kept.Count());
      } else if (key == 27) {
        length = 0;
        SetLine(original, originalCursor);
        return std::nullopt;
      } else if (key >= 32 && key <= 255 && query.size() < MostLength) {
        query += static_cast<char>(key);
        size_t from = match >= 0 ? static_cast<size_t>(match) + 1 : kept.Count();
        long found = kept.FindText(query, from);
        if (found >= 0) {
          match = found;
        } else {
          query.pop_back();  // what is shown always matches
          Beep();
        }
      } else {
        if (match >= 0) historyPos = static_cast<size_t>(match);
        SetLine(match >= 0 ? std::string_view(kept.Line(static_cast<size_t>(match))) : original);
        return key;
      }
      show();
    }
  }

  // Tab: the word before the cursor completed as far as its completions agree; a beep when
  // there are several, and a list of them under the line at the second Tab.
  void Complete() {
    size_t start = cursor;
    while (start > 0 && line[start - 1] != ' ') --start;
    bool first = std::all_of(line, line + start, [](char c) { return c == ' '; });
    std::string_view word(line + start, cursor - start);
    Completions c = FindCompletions(shell, word, first);
    if (c.found.empty()) {
      Beep();
      return;
    }
    bool unique = c.found.size() == 1 && !c.cut;
    if (!unique && ambiguousTab) {
      ListCompletions(c);
      return;
    }
    std::string text = CommonPart(c);
    // A cut listing may have missed names that agree less than those it saw: it adds
    // nothing to what was typed, and only the list shows what it found.
    if (c.cut) text.resize(std::min(text.size(), word.size() - c.dir.size()));
    if (unique) text += c.found[0].directory ? '\\' : ' ';
    size_t nameStart = start + c.dir.size();
    if (text.size() < cursor - nameStart || !Replace(nameStart, cursor, text)) {
      Beep();
      return;
    }
    if (!unique) {
      Beep();
      ambiguousTab = true;
    }
  }

  void ListCompletions(const Completions& c) {
    EndBelowLine();
    size_t n = std::min(c.found.size(), MostCompletions);
    for (size_t i = 0; i < n; ++i) {
      const Completion& x = c.found[i];
      std::string name = x.name + (x.directory ? "\\" : "");
      std::string host = Utf8ToCp1252Replacing(HostNameOf(shell, c, x));
      if (!host.empty() && name.size() < 14) name.append(14 - name.size(), ' ');
      shell.Out().Write(name).Write(host).EndLine();
    }
    if (n < c.found.size() || c.cut) shell.Out().Write(MoreNames).EndLine();
    PromptAndLineAgain();
  }

  void Handle(uint16_t key) {
    bool wasTab = ambiguousTab;
    ambiguousTab = false;
    if (key == Console::PastedTab) {
      Insert('\t');  // text in a paste, as a shell's paste keeps it
    } else if (key & Console::VirtualKey) {
      HandleVirtual(static_cast<uint8_t>(key & 0xFF), (key & Console::WithCtrl) != 0);
    } else {
      HandleChar(static_cast<uint8_t>(key), wasTab);
    }
    lastKey = key;
  }

  void HandleVirtual(uint8_t vk, bool ctrl) {
    switch (vk) {
      case host::VK_LEFT:
        if (cursor > 0) MoveTo(ctrl ? WordLeft() : cursor - 1);
        break;
      case host::VK_RIGHT:
        if (cursor < length) MoveTo(ctrl ? WordRight() : cursor + 1);
        break;
      case host::VK_HOME:
        MoveTo(0);
        break;
      case host::VK_END:
        MoveTo(length);
        break;
      case host::VK_DELETE:
        if (cursor < length) {
          Remove(cursor);
        } else {
          Beep();
        }
        break;
      case host::VK_INSERT:
        overwrite = !overwrite;
        break;
      case host::VK_UP:
        HistoryUp();
        break;
      case host::VK_DOWN:
        HistoryDown();
        break;
      case host::VK_F3:
        LastLine();
        break;
      case host::VK_F7:
        PickFromList();
        break;
      case host::VK_F8:
        SearchPrefix(Virtual(host::VK_F8));
        break;
      default:
        break;
    }
  }

  void HandleChar(uint8_t ch, bool afterAmbiguousTab) {
    const ShellSettings& s = shell.settings;
    if (ch >= 32) {
      Insert(static_cast<char>(ch));
    } else if (ch == 13) {
      PlaceAt(length);
      shell.Out().Write('\r');
      done = true;
    } else if (ch == 3) {
      // The line is dropped; the loop writes a fresh prompt.
      PlaceAt(length);
      shell.Out().Write('\r');
      length = 0;
      dropped = true;
      done = true;
    } else if (ch == 27) {
      length = cursor = 0;
      Redraw();
    } else if (ch == 8) {
      if (cursor > 0) {
        Remove(cursor - 1);
      } else {
        Beep();
      }
    } else if (ch == 9) {
      ambiguousTab = afterAmbiguousTab;
      Complete();
    } else if (ch == 18) {
      if (std::optional<uint16_t> next = SearchText()) Handle(*next);
    } else if (ch == s.HistoryUpKey) {
      HistoryUp();
    } else if (ch == s.HistoryDownKey) {
      HistoryDown();
    } else if (ch == s.HistorySearchKey) {
      SearchPrefix(ch);
    } else {
      Beep();
    }
  }
};

}  // namespace

uint16_t ReadCommandLineExt(Shell& shell) {
  if (!shell.keptHistory) {
    shell.keptHistory = std::make_unique<KeptHistory>(HistoryFilePath());
    shell.keptHistory->Load();
  }
  LineEdit ed(shell, *shell.keptHistory, shell.line.CommandLine);
  ed.historyPos = ed.kept.Count();
  ed.StartHere();
  shell.console.SetEditKeys(WantedKey);
  while (!ed.done) ed.Handle(shell.console.TakeEditKey());
  shell.console.SetEditKeys(nullptr);
  ed.line[ed.length] = 0;
  if (!ed.dropped) ed.kept.Keep(ed.Text());
  return static_cast<uint16_t>(ed.length);
}

}  // namespace kova::shell
