// A path resolved once and handed on (PathEntry): it serves the next call only for the
// same path, while nothing has changed through the DOS layer, and for a moment; else the
// call resolves the path again, and acts on the file system as it is then.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

struct Handed {
  const char* what;
  // Between the look and the creation: what happens to B.TXT, which the look found.
  void (*between)(Dos& dos, const std::string& hostB);
  const char* createAs;  // the path given to the creation with the entry
};

TEST_F(TempDrives, AHandedOnPathServesOnlyWhileItStillStands) {
  const Handed cases[] = {
      {"deleted through the shell",
       [](Dos& dos, const std::string&) { ASSERT_EQ(dos.DosDeleteFile("C:\\B.TXT"), DosOk); },
       "C:\\B.TXT"},
      {"deleted by another program while the caller waited",
       [](Dos&, const std::string& hostB) {
         ASSERT_EQ(unlink(hostB.c_str()), 0);
         std::this_thread::sleep_for(std::chrono::milliseconds(80));
       },
       "C:\\B.TXT"},
      {"another path", [](Dos&, const std::string& hostB) { ASSERT_EQ(unlink(hostB.c_str()), 0); },
       "C:\\b.txt"},
  };
  for (const Handed& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(C("a.txt"), "source");
    WriteHostFile(C("b.txt"), "old");
    Dos& dos = Start();
    PathEntry entry;
    DosResult<bool> dir = dos.DosIsDirectory("C:\\B.TXT", &entry);
    ASSERT_TRUE(dir.Ok());
    EXPECT_FALSE(dir.value);
    c.between(dos, C("b.txt"));
    int from = -1, to = -1;
    bool same = false;
    ASSERT_EQ(dos.DosOpenFile("C:\\A.TXT", from), DosOk);
    // Taken as it stood, the entry would have the creation replace a file no longer there.
    ASSERT_EQ(dos.DosCreateFileApart(c.createAs, from, to, same, {}, &entry), DosOk);
    char text[] = "new";
    EXPECT_EQ(dos.DosWriteBlock(to, text, 3), 3);
    EXPECT_EQ(dos.DosCloseFile(to), DosOk);
    dos.DosCloseFile(from);
    EXPECT_EQ(ReadHostFile(C("b.txt")), "new");
    dos.EndCommand();
  }
  // Looked at and created at once, as COPY does: the entry serves, and the file is made.
  WriteHostFile(C("b.txt"), "old");
  Dos& dos = Start();
  PathEntry entry;
  EXPECT_EQ(dos.DosIsDirectory("C:\\NEW.TXT", &entry).error, DosFileNotFound);
  int from = -1, to = -1;
  bool same = false;
  ASSERT_EQ(dos.DosOpenFile("C:\\A.TXT", from), DosOk);
  ASSERT_EQ(dos.DosCreateFileApart("C:\\NEW.TXT", from, to, same, {}, &entry), DosOk);
  EXPECT_EQ(dos.DosCloseFile(to), DosOk);
  dos.DosCloseFile(from);
  EXPECT_TRUE(HostExists(C("new.txt")));
}

}  // namespace
}  // namespace kova::dos::testing
