// The writer that carries a started program's bytes to the terminal, on a pty of the test's
// own standing in for the terminal: it holds back while the terminal is not the shell's to
// write to, and neither that nor a terminal that went away leaves the run's end waiting.
#include "window/terminal/pass_through_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kova::host {
namespace {

// A pty pair: the slave is the terminal the writer writes to, the master what reads it.
struct FakeTerminal {
  int master = -1;
  int slave = -1;
  FakeTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios raw {};
    if (slave >= 0 && tcgetattr(slave, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
    }
  }
  ~FakeTerminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // What arrives within timeoutMs of quiet.
  std::string Read(int timeoutMs) {
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, timeoutMs) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

std::atomic<bool> gHeld{true};
bool Held() {
  return gHeld;
}

TEST(PassThroughWriter, HoldsBackWhileTheTerminalIsNotOurs) {
  FakeTerminal t;
  ASSERT_GE(t.slave, 0);
  gHeld = false;
  PassThroughWriter writer;
  ASSERT_TRUE(writer.Start(t.slave, Held));
  ASSERT_TRUE(writer.Append("abc", 3));
  writer.Flush();
  EXPECT_EQ(t.Read(100), "");
  gHeld = true;
  EXPECT_EQ(t.Read(200), "abc");
  // Still not ours when the run ends: the rest is dropped, and the end waits for nothing.
  gHeld = false;
  ASSERT_TRUE(writer.Append("def", 3));
  writer.Flush();
  writer.Finish();
  gHeld = true;
  EXPECT_EQ(t.Read(100), "");
}

TEST(PassThroughWriter, AGoneTerminalLeavesNothingWaitingForIt) {
  FakeTerminal t;
  ASSERT_GE(t.slave, 0);
  gHeld = true;
  PassThroughWriter writer;
  ASSERT_TRUE(writer.Start(t.slave, Held));
  // More than the terminal takes while nobody reads it: the writer waits for room.
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(writer.Append(chunk.data(), chunk.size()));
  writer.Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(writer.Pending(), 0u);
  close(t.master);  // the terminal goes away
  t.master = -1;
  bool refused = false;
  for (int tries = 0; tries < 500 && !refused; ++tries) {
    refused = !writer.Append("y", 1);
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
  auto start = std::chrono::steady_clock::now();
  writer.Finish();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace kova::host
