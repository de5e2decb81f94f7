// The host services that read files named for them (the help file, settings files) meet
// a FIFO or a device under the name: they refuse it at once, never waiting for a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "services/help_file.h"
#include "services/profile.h"
#include "support/fifo_release.h"
#include "support/temp_dir.h"

namespace kova::host {
namespace {

TEST(PlantedFiles, HelpAndSettingsReadersRefuseWhatIsNoFile) {
  test::TempDir dir;
  const std::string fifo = dir / "kova.hlp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string plain = dir.Write("plain.hlp", "[KOVA]\nPrompt=$n$g\n");
  struct Case {
    std::string path;
    bool file;
  };
  const Case cases[] = {{fifo, false}, {"/dev/null", false}, {dir.path(), false}, {plain, true}};
  for (const Case& c : cases) {
    test::FifoRelease release(fifo);
    const auto start = std::chrono::steady_clock::now();
    std::string bytes;
    EXPECT_EQ(ReadHelpFile(c.path, bytes), c.file) << c.path;
    EXPECT_EQ(GetProfileValue(c.path, "KOVA", "Prompt").has_value(), c.file) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
  }
}

}  // namespace
}  // namespace kova::host
