// The memory libvterm takes from a program's screen: pieces that never overlap and come
// cleared, room that freed pieces give back as one, and a screen that changes size again
// and again without ever running short.
#include "programs/vterm_reserve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "programs/program_screen.h"

namespace kova::host {
namespace {

bool InsideOf(const void* at, const char* base, size_t size) {
  auto p = reinterpret_cast<uintptr_t>(at), b = reinterpret_cast<uintptr_t>(base);
  return p >= b && p < b + size;
}

TEST(VtermReserve, PiecesAreClearedApartAndTheirRoomJoinsWhenFreed) {
  VtermReserve reserve(4 * 64);
  ASSERT_TRUE(reserve.Made());
  char* pieces[4];
  for (char*& p : pieces) {
    p = static_cast<char*>(reserve.Allocate(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xA5, 64);
  }
  // Four pieces of 64 fill the reserve exactly, one after the other.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(pieces[k] - pieces[k - 1], 64);
  for (char* p : pieces) EXPECT_EQ(static_cast<unsigned char>(p[63]), 0xA5);  // none overlaps

  // The two middle ones freed make one gap, served again (and cleared) from the reserve.
  reserve.Free(pieces[1]);
  reserve.Free(pieces[2]);
  char* joined = static_cast<char*>(reserve.Allocate(128));
  EXPECT_EQ(joined, pieces[1]);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(joined[i], 0);

  // Past the reserve, the system serves, and the piece goes back to it.
  char* more = static_cast<char*>(reserve.Allocate(1000));
  ASSERT_NE(more, nullptr);
  EXPECT_FALSE(InsideOf(more, pieces[0], 4 * 64));
  reserve.Free(more);
  EXPECT_FALSE(reserve.OutOfMemory());
}

TEST(VtermReserve, AScreenResizedAgainAndAgainNeverRunsShort) {
  ProgramScreen screen(80, 25, 50);
  const int sizes[][2] = {{80, 25}, {300, 120}, {1, 1}, {500, 200}, {81, 26}, {299, 119}};
  for (int round = 0; round < 200; ++round) {
    const int* size = sizes[round % std::size(sizes)];
    screen.Resize(size[0], size[1]);
    const char32_t mark = U'a' + round % 26;
    std::string text = "\x1b[H\x1b[2J" + std::string(1, static_cast<char>(mark));
    screen.Feed(text.data(), text.size());
    ASSERT_FALSE(screen.OutOfMemory()) << round;
    ASSERT_EQ(screen.Cols(), size[0]);
    EXPECT_EQ(screen.CellAt(0, 0).ch, mark);
  }
}

}  // namespace
}  // namespace kova::host
