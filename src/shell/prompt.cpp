// $-codes: a dollar sign and one code character, folded to upper case; unknown codes
// stand for themselves and a final lone dollar sign adds nothing.
#include "shell/prompt.h"

#include <cstdio>

#include "base/ascii.h"
#include "shell/date_time_text.h"
#include "shell/shell.h"

namespace kova::shell {

// Walks the template once, copying plain characters and replacing each code by its text. Inserted
// text is not scanned again, so a dollar sign in the current directory stays as it is.
std::string PromptText(Shell& shell, const std::string& templ) {
  std::string out;
  for (size_t i = 0; i < templ.size() && templ[i] != 0; ++i) {
    char c = templ[i];
    if (c != '$') {
      out += c;
      continue;
    }
    if (i + 1 >= templ.size()) break;
    char code = templ[++i];
    // Folded only for the choice of case; the default branch adds the character as typed, so "$x"
    // gives "x".
    char folded = UpperAscii(code);
    switch (folded) {
      case '$':
        out += '$';
        break;
      case '_':
        out += "\r\n";
        break;
      case 'B':
        out += '|';
        break;
      case 'D':
        out += DateText(shell.dos->DosGetDate());
        break;
      case 'E':
        out += '\x1b';
        break;
      case 'G':
        out += '>';
        break;
      case 'H':
        out += '\b';
        break;
      case 'K':
        out += VersionLine;
        break;
      case 'L':
        out += '<';
        break;
      case 'N':
        // An empty directory has no first character to show, so the code then adds nothing.
        if (!shell.CurrentDirectory.empty()) out += shell.CurrentDirectory[0];
        break;
      case 'P':
        out += shell.CurrentDirectory;
        break;
      case 'Q':
        out += '=';
        break;
      case 'T':
        out += TimeText(shell.dos->DosGetTime());
        break;
      case 'V':
        out += shell.DosVersionText;
        break;
      case 'W':
        out += shell.WindowsVersionText;
        break;
      default:
        out += code;
        break;
    }
    // One code can add many characters, so the text may pass the limit here: 250 characters and a
    // 14-character date make 264, which the resize below cuts to 255.
    if (out.size() >= 255) break;
  }
  if (out.size() > 255) out.resize(255);
  return out;
}

void ExpandPrompt(Shell& shell) {
  // Built anew from the settings on each call, so a changed template, directory or clock shows in
  // the next prompt.
  std::string text = PromptText(shell, shell.settings.Prompt);
  shell.Out().Write(text);
  shell.Out().Flush();
}

}  // namespace kova::shell
