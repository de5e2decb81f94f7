// Two digits a field, the day name from the weekday.
#include "shell/date_time_text.h"

namespace kova::shell {
namespace {

// Keeps the last two decimal digits with a leading zero: 7 gives "07", and 123 gives "23" because
// the hundreds are dropped.
void TwoDigits(std::string& out, unsigned v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string DateText(const dos::DosDate& d) {
  // The remainder keeps the index inside the seven names; a weekday of 7 comes out as "Sun".
  std::string out = DayNames[d.weekday % 7];
  out += ' ';
  TwoDigits(out, d.month);
  out += '-';
  TwoDigits(out, d.day);
  out += '-';
  // The year bypasses TwoDigits, so it is neither cut nor padded.
  out += std::to_string(d.year);
  return out;
}

std::string TimeText(const dos::DosTime& t) {
  std::string out;
  TwoDigits(out, t.hour);
  out += ':';
  TwoDigits(out, t.minute);
  out += ':';
  TwoDigits(out, t.second);
  out += '.';
  TwoDigits(out, t.hundredths);
  return out;
}

}  // namespace kova::shell
