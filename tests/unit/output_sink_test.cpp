// The output sinks below the console stream: a host file gets UTF-8 with LF line ends
// however the pieces fall, a string keeps the text as written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "textwindow/output_sink.h"

namespace kova::test {
namespace {

// What a file sink leaves in its file for these pieces.
std::string FileOf(const std::vector<std::string>& pieces) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  {
    textwindow::HostFileSink sink(fd);
    for (const std::string& p : pieces) sink.Put(p);
    EXPECT_FALSE(sink.Failed());
  }
  close(fd);
  return dir.Read("out.txt");
}

TEST(FileSink, WritesUtf8WithLfLineEnds) {
  struct Case {
    std::vector<std::string> pieces;
    std::string file;
  };
  const Case cases[] = {
      {{"one\r\ntwo\r\n"}, "one\ntwo\n"},
      {{"caf\xe9 \x80 \x9f\r\n"}, "caf\xc3\xa9 \xe2\x82\xac \xc5\xb8\n"},  // é € Ÿ
      {{"line\r", "\nnext\r\n"}, "line\nnext\n"},                          // CR LF split
      {{"a\rb\r\n"}, "a\rb\n"},                                            // a lone CR stays
      {{"end\r"}, "end\r"},              // a CR left at the end is kept
      {{"\x81\r\n"}, "\xef\xbf\xbd\n"},  // undefined in cp1252
      {{"\x07\tx\r\n"}, "\x07\tx\n"},    // control characters as they are
      {{std::string(40000, 'z') + "\r\n"}, std::string(40000, 'z') + "\n"},
      {{}, ""},
  };
  for (const Case& k : cases) {
    std::string shown;
    for (const std::string& p : k.pieces) shown += "[" + p + "]";
    EXPECT_EQ(FileOf(k.pieces), k.file) << shown;
  }
}

TEST(FileSink, AWriteThatFailsIsReported) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  textwindow::HostFileSink sink(fds[1]);
  sink.Put("lost\r\n");
  sink.Flush();
  EXPECT_TRUE(sink.Failed());
  close(fds[1]);
}

TEST(StringSink, KeepsTheTextAsWritten) {
  textwindow::StringSink sink;
  sink.Put("caf\xe9\r");
  sink.Put("\n\a");
  EXPECT_EQ(sink.Text(), "caf\xe9\r\n\a");
  sink.Clear();
  EXPECT_EQ(sink.Text(), "");
}

}  // namespace
}  // namespace kova::test
