// The number parser behind the colour settings, COLOR, DATE and TIME.
#include <gtest/gtest.h>

#include <vector>

#include "shell/number_list_parser.h"

namespace kova::shell {
namespace {

TEST(NumberListParser, Table) {
  struct Case {
    const char* text;
    int n;
    int count;
    std::vector<uint16_t> slots;  // slots 1 to n
  };
  // Slots are 16 bits wide, so 65536 is stored as 0 and 70000 as 70000 - 65536 = 4464, and both
  // still count as numbers. Slots past the count but within n read 0: "10:20" with n = 4 gives 10,
  // 20, 0, 0.
  const Case cases[] = {
      {"12-31-91", 3, 3, {12, 31, 91}},
      {"10:20", 4, 2, {10, 20, 0, 0}},
      {"abc", 3, 0, {0, 0, 0}},
      {"", 2, 0, {0, 0}},
      {"-5", 1, 1, {5}},
      {"65535 65536 70000", 3, 3, {65535, 0, 4464}},
      {"1 2 3 4 5 6 7", 6, 6, {1, 2, 3, 4, 5, 6}},
      {"0,0,255", 3, 3, {0, 0, 255}},
      {"  7x8y9z", 3, 3, {7, 8, 9}},
      {"1 2", 10, 2, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ParsedNumbers p;
    EXPECT_EQ(NumberListParser(c.text, c.n, p), c.count) << c.text;
    for (int i = 1; i <= c.n; ++i) EXPECT_EQ(p.slot[i], c.slots[i - 1]) << c.text << " slot " << i;
  }
}

TEST(NumberListParser, SlotsAboveNAreLeftAsTheyWere) {
  ParsedNumbers p;
  // 99 occurs nowhere in the text, so slot 3 shows whether a call with n = 2 cleared or filled
  // anything beyond slot 2.
  for (auto& s : p.slot) s = 99;
  EXPECT_EQ(NumberListParser("1 2 3 4", 2, p), 2);
  EXPECT_EQ(p.slot[1], 1);
  EXPECT_EQ(p.slot[2], 2);
  EXPECT_EQ(p.slot[3], 99);
}

}  // namespace
}  // namespace kova::shell
