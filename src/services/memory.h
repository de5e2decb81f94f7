// Free memory as the shell reports it: what the host could still give the program plus
// what the program's own heap holds unused.
#pragma once

#include <cstdint>

namespace kova::host {

// MemAvailable of /proc/meminfo (0 when it cannot be read) plus the free bytes inside the
// heap (mallinfo2().fordblks).
uint64_t FreeMemoryBytes();

}  // namespace kova::host
