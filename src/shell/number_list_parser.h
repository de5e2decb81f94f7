// The small parser that pulls numbers out of a text: colours in the settings, and the
// arguments of COLOR, DATE and TIME.
#pragma once

#include <cstdint>

namespace kova::shell {

// Slots 1 to 10; slot 0 is unused.
struct ParsedNumbers {
  uint16_t slot[11] = {};
};

// Up to n (1 to 10) unsigned 16-bit numbers out of text, any non-digit separating them;
// gives how many were found. Slots after the last found (up to n) become 0.
int NumberListParser(const char* text, int n, ParsedNumbers& numbers);

}  // namespace kova::shell
