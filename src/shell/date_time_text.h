// The clock as the shell shows it, shared by the prompt's $D and $T and by DATE and TIME:
// "Thu 03-07-1991" and "09:05:03.07", and the day names they use.
#pragma once

#include <string>

#include "dos/dos.h"

namespace kova::shell {

extern const char* const DayNames[7];  // "Sun" to "Sat", 0 = Sunday

std::string DateText(const dos::DosDate& date);  // day name, mm-dd-yyyy
std::string TimeText(const dos::DosTime& time);  // hh:mm:ss.hh

}  // namespace kova::shell
