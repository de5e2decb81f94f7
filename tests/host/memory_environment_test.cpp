// Free memory and the host environment block.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include "services/environment.h"
#include "services/memory.h"

namespace kova::host {
namespace {

TEST(FreeMemory, IncludesHeapFreeSpace) {
  // Only a lower bound: fordblks counts the free bytes malloc already holds, and the total may
  // include more.
  EXPECT_GE(FreeMemoryBytes(), mallinfo2().fordblks);
  EXPECT_GT(FreeMemoryBytes(), 0u);
}

TEST(HostEnvironment, EntriesInProcessOrder) {
  // The value's own '=' and space must come through whole; set before environ is copied, so both
  // lists hold it.
  setenv("KOVA_HOST_TEST", "a=b c", 1);
  std::vector<std::string> expected;
  for (char** entry = environ; *entry; ++entry) expected.emplace_back(*entry);
  std::vector<std::string> entries = HostEnvironment();
  EXPECT_EQ(entries, expected);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KOVA_HOST_TEST=a=b c"), entries.end());
  // A failed EXPECT does not return, so the variable is still removed for later tests.
  unsetenv("KOVA_HOST_TEST");
}

}  // namespace
}  // namespace kova::host
