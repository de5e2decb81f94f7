// $-codes: a dollar sign and one code character, folded to upper case; unknown codes
// stand for themselves and a final lone dollar sign adds nothing.
#include "shell/prompt.h"
#include "base/ascii.h"

#include <cstdio>

#include "shell/shell.h"

namespace kova::shell {

const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

namespace {

void TwoDigits(std::string& out, unsigned v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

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
      case 'D': {
        dos::DosDate d = shell.dos->DosGetDate();
        out += DayNames[d.weekday % 7];
        out += ' ';
        TwoDigits(out, d.month);
        out += '-';
        TwoDigits(out, d.day);
        out += '-';
        out += std::to_string(d.year);
        break;
      }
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
        if (!shell.CurrentDirectory.empty()) out += shell.CurrentDirectory[0];
        break;
      case 'P':
        out += shell.CurrentDirectory;
        break;
      case 'Q':
        out += '=';
        break;
      case 'T': {
        dos::DosTime t = shell.dos->DosGetTime();
        TwoDigits(out, t.hour);
        out += ':';
        TwoDigits(out, t.minute);
        out += ':';
        TwoDigits(out, t.second);
        out += '.';
        TwoDigits(out, t.hundredths);
        break;
      }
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
    if (out.size() >= 255) break;
  }
  if (out.size() > 255) out.resize(255);
  return out;
}

void ExpandPrompt(Shell& shell) {
  std::string text = PromptText(shell, shell.settings.Prompt);
  shell.Out().Write(text);
  shell.Out().Flush();
}

}  // namespace kova::shell
