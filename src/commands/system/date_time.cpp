// DATE and TIME: show the shell's clock and ask for a new value, or take the new value
// from the command line. Values the DOS clock refuses change nothing and are not reported.
#include <algorithm>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "shell/date_time_text.h"
#include "shell/number_list_parser.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr const char* CurrentDate = "Current date is ";
constexpr const char* AskDate = "Enter new date (mm-dd-yy): ";
constexpr const char* CurrentTime = "Current time is ";
constexpr const char* AskTime = "Enter new time (hh:mm:ss.ss): ";
constexpr size_t ReplyLength = 126;  // a typed line holds at most this many characters

// Reads the reply to a question; it takes the place of the command line in RawLine.
void ReadReply(Shell& sh) {
  std::string reply = sh.console.In().ReadLine(ReplyLength);
  size_t n = std::min(reply.size(), sizeof sh.line.RawLine - 1);
  std::memcpy(sh.line.RawLine, reply.data(), n);
  sh.line.RawLine[n] = 0;
}

}  // namespace

int DateCommand(Shell& sh) {
  if (sh.line.ArgCount == 1) {
    sh.Out().Write(CurrentDate).Write(shell::DateText(sh.dos->DosGetDate())).EndLine();
    sh.Out().Write(AskDate).Flush();
    ReadReply(sh);
  }
  // The command word holds no digit, so with arguments the numbers are theirs.
  shell::ParsedNumbers n;
  if (shell::NumberListParser(sh.line.RawLine, 3, n) == 0) return 0;
  uint16_t month = n.slot[1], day = n.slot[2], year = n.slot[3];
  if (year >= 80 && year <= 99) year = static_cast<uint16_t>(year + 1900);
  // A value the clock refuses is not reported, but it fails.
  return sh.dos->DosSetDate(year, month, day) ? 0 : 1;
}

int TimeCommand(Shell& sh) {
  if (sh.line.ArgCount == 1) {
    sh.Out().Write(CurrentTime).Write(shell::TimeText(sh.dos->DosGetTime())).EndLine();
    sh.Out().Write(AskTime).Flush();
    ReadReply(sh);
  }
  shell::ParsedNumbers n;
  if (shell::NumberListParser(sh.line.RawLine, 4, n) == 0) return 0;
  return sh.dos->DosSetTime(n.slot[1], n.slot[2], n.slot[3], n.slot[4]) ? 0 : 1;
}

}  // namespace kova::commands
