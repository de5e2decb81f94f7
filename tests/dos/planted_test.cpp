// What another program can put where the DOS layer reads: a FIFO, a device, or a file of
// one line without end. Reading never waits on any of them, and a line is read in steps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dos_fixture.h"
#include "support/fifo_release.h"

namespace kova::dos::testing {
namespace {

// The search hands out a file; before it is opened a FIFO takes its name. The search's own
// look said "file", so only the open itself can tell.
TEST_F(TempDrives, AFifoSwappedInAfterTheSearchIsRefusedAtOnce) {
  for (bool text : {true, false}) {
    WriteHostFile(C("f.txt"), "text\r\n");
    Start();
    FindRecord rec;
    ASSERT_TRUE(dos_->DosFindFirst("C:\\F.TXT", AttrArchive, rec));
    unlink(C("f.txt").c_str());
    ASSERT_EQ(mkfifo(C("f.txt").c_str(), 0644), 0);
    test::FifoRelease release(C("f.txt"));
    const auto start = std::chrono::steady_clock::now();
    if (text) {
      TextFile f;
      EXPECT_EQ(dos_->DosOpenText("C:\\F.TXT", f), DosAccessDenied);
      dos_->DosCloseText(f);
    } else {
      int handle = -1;
      EXPECT_EQ(dos_->DosOpenFile("C:\\F.TXT", handle), DosAccessDenied);
      if (handle >= 0) dos_->DosCloseFile(handle);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    unlink(C("f.txt").c_str());
  }
}

// A line longer than is kept gives its kept part at once; the rest is passed over by the
// calls after it, each at most LineStep bytes and giving no line, so that a caller can look
// for keys between them. What the lines are is what reading them whole gives.
TEST_F(TempDrives, ALongLineIsReadInSteps) {
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
    size_t leastSteps;  // calls that give no line, at the least
  };
  const std::string mib(size_t{1} << 20, 'x');
  const Case cases[] = {
      {"CR LF", mib + "\r\nnext\r\n", {std::string(255, 'x'), "next"}, 16},
      // The CR is the last byte the reader's buffer holds, the LF the first of the next.
      {"CR LF across a read", mib.substr(1) + "\r\nnext", {std::string(255, 'x'), "next"}, 15},
      {"Ctrl+Z in the rest", mib + "\x1A" + "hidden\r\n", {std::string(255, 'x')}, 16},
      {"no end", mib, {std::string(255, 'x')}, 16},
      {"just kept", std::string(1020, 'y') + "\r\nz", {std::string(255, 'y'), "z"}, 0},
  };
  Start();
  for (const Case& c : cases) {
    WriteHostFile(C("t.txt"), c.bytes);
    TextFile f;
    ASSERT_EQ(dos_->DosOpenText("C:\\T.TXT", f), DosOk);
    std::vector<std::string> lines;
    size_t steps = 0;
    off_t last = lseek(f.fd, 0, SEEK_CUR);
    std::string line;
    while (!dos_->DosTextEnd(f)) {
      if (dos_->DosReadLine(f, line)) {
        lines.push_back(line);
      } else {
        ++steps;
      }
      // Each call reads little more than a step beyond the last.
      const off_t now = lseek(f.fd, 0, SEEK_CUR);
      EXPECT_LE(now - last, static_cast<off_t>(Dos::LineStep + f.buffer.size())) << c.name;
      last = now;
      ASSERT_LT(steps, 100000u) << c.name;
    }
    dos_->DosCloseText(f);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_GE(steps, c.leastSteps) << c.name;
    // Read whole, the lines are the same.
    ASSERT_EQ(dos_->DosOpenText("C:\\T.TXT", f), DosOk);
    lines.clear();
    while (!dos_->DosTextEnd(f)) lines.push_back(dos_->DosReadLine(f));
    dos_->DosCloseText(f);
    EXPECT_EQ(lines, c.lines) << c.name << " (whole)";
  }
}

}  // namespace
}  // namespace kova::dos::testing
