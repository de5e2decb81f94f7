// Numbers out of a text, digits only: anything else separates them.
#include "shell/number_list_parser.h"

namespace kova::shell {

int NumberListParser(const char* text, int n, ParsedNumbers& numbers) {
  int count = 0;
  const char* p = text;
  if (n > 10) n = 10;
  for (int i = 1; i <= n; ++i) {
    numbers.slot[i] = 0;
    if (*p == 0) continue;
    while (*p != 0 && (*p < '0' || *p > '9')) ++p;
    while (*p >= '0' && *p <= '9') {
      numbers.slot[i] = static_cast<uint16_t>(numbers.slot[i] * 10 + (*p - '0'));
      count = i;
      ++p;
    }
  }
  return count;
}

}  // namespace kova::shell
