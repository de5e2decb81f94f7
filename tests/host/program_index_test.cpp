// The program index: a fresh shell (a child process that knows nothing but the index)
// finds the entries that reading the directories would find, never trusts a record of a
// directory changed since, and takes a file that does not check out for no index at all.
#include "programs/program_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/entry_cases.h"
#include "programs/loader.h"
#include "support/temp_dir.h"

namespace kova::host {
namespace {

using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

// Past the settle time, so that what is read of a directory made just now may be kept.
void LetSettle() {
  std::this_thread::sleep_for(std::chrono::nanoseconds(2 * hostfs::SettleNs));
}

// What a fresh shell learns of one search.
struct Fresh {
  bool held = false;  // the index held a record of the directory, with its present stamp
  std::string found;  // the entry's name in the directory, "-" for nothing, "!" for a fault
  bool operator==(const Fresh&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fresh& f) {
  return out << (f.held ? "held, " : "not held, ") << f.found;
}

class ProgramIndexTest : public ::testing::Test {
 protected:
  ProgramIndexTest() {
    index_ = cache_ / "kova/program-index";
    ctx_.programIndex = index_;
  }

  // Searches for word in dir (the current directory; PATH empty) in a process of its own,
  // which writes what it read into the index before it ends, as the loader does once the
  // program has started.
  Fresh Search(const std::string& dir, const std::string& word) {
    int p[2];
    if (pipe(p) != 0) return {false, "!"};
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      alarm(10);  // a read that waits fails the test rather than hanging it
      LaunchContext ctx = ctx_;
      ctx.hostCwd = dir;
      struct stat st;
      bool held = false;
      if (ProgramIndex* index = ProgramIndexAt(ctx.programIndex);
          index && stat(dir.c_str(), &st) == 0) {
        index->BeginSearch();
        held = index->RecordOf(st).has_value();
      }
      std::optional<std::string> path = FindProgram(word, ctx).path;
      SaveProgramIndex(ctx);
      std::string out = std::string(held ? "1" : "0") +
                        (path ? path->substr(path->rfind('/') + 1) : std::string("-"));
      ssize_t put = write(p[1], out.data(), out.size());
      _exit(put == ssize_t(out.size()) ? 0 : 1);
    }
    close(p[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.empty()) return {false, "!"};
    return {got[0] == '1', got.substr(1)};
  }

  // Makes the files of a directory: a trailing '/' makes a directory, "@" a dangling link.
  std::string MakeFiles(const std::string& rel, const std::vector<std::string>& files) {
    const std::string dir = dir_.MakeDir(rel);
    for (const std::string& file : files) {
      if (file.ends_with('/')) {
        dir_.MakeDir(rel + "/" + file);
      } else if (file[0] == '@') {
        EXPECT_EQ(symlink("nowhere", (dir + "/" + file.substr(1)).c_str()), 0);
      } else {
        dir_.Write(rel + "/" + file, "#!/bin/sh\n", 0755);
      }
    }
    return dir;
  }

  TempDir dir_, cache_;
  std::string index_;
  LaunchContext ctx_;
};

// Case twins, .EXE before the bare name, directories and dangling links, letters outside
// ASCII, a name longer than one step of the hash: the index answers as reading does.
TEST_F(ProgramIndexTest, AFreshShellFindsFromTheIndexWhatReadingFinds) {
  const std::vector<test::EntryCase>& cases = test::EntryCases();
  std::vector<std::string> dirs;
  for (size_t i = 0; i < cases.size(); ++i) {
    dirs.push_back(MakeFiles("case" + std::to_string(i), cases[i].files));
  }
  // A directory of many buckets, past the size where the spelling is looked at first.
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("Program number " + std::to_string(i));
  many.push_back("Gamma");
  many.push_back("gamma");
  const std::string big = MakeFiles("big", many);
  LetSettle();
  for (size_t i = 0; i < cases.size(); ++i) {
    const test::EntryCase& c = cases[i];
    EXPECT_EQ(Search(dirs[i], c.word), (Fresh{false, c.found})) << c.word << " read in " << dirs[i];
    EXPECT_EQ(Search(dirs[i], c.word), (Fresh{true, c.found})) << c.word << " from the index";
  }
  const std::pair<const char*, const char*> bigCases[] = {
      {"GAMMA.EXE", "Gamma"},
      {"gamma", "gamma"},
      {"PROGRAM NUMBER 2999", "Program number 2999"},
      {"program number 3000", "-"},
  };
  for (const auto& [word, found] : bigCases) {
    EXPECT_EQ(Search(big, word).found, found) << word;
    EXPECT_EQ(Search(big, word), (Fresh{true, found})) << word;
  }
  // One file holds every directory, for its owner alone.
  struct stat st;
  ASSERT_EQ(stat(index_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((cache_ / "kova").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A record answers for its directory: a fresh shell reads no directory the index knows,
// so a record that says otherwise than the directory is what it goes by.
TEST_F(ProgramIndexTest, ARecordIsAnsweredFromWithoutReadingTheDirectory) {
  const std::string dir = MakeFiles("d", {"TOOL", "Tool.exe"});
  LetSettle();
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  {
    ProgramIndex index(index_);
    DirectoryNames names;
    names.block = "TOOL";
    names.names = {{0, 4}};
    index.Add(hostfs::Stamp::Of(st), std::move(names));
    index.Save();
  }
  // By the record, TOOL.EXE is no name here: the bare name wins.
  EXPECT_EQ(Search(dir, "tool.exe"), (Fresh{true, "TOOL"}));
}

// Whatever changed in a directory since its record was written, the record is not used:
// the directory is read again, and its new record replaces the old once it has settled.
TEST_F(ProgramIndexTest, AChangedDirectoryIsReadAgain) {
  const std::string dir = MakeFiles("bin", {"alpha", "Gamma"});
  LetSettle();
  ASSERT_EQ(Search(dir, "ALPHA").found, "alpha");
  ASSERT_EQ(Search(dir, "ALPHA"), (Fresh{true, "alpha"}));

  struct Change {
    const char* what;
    std::function<void()> make;
    const char* word;
    const char* found;
  };
  const Change changes[] = {
      {"a file added", [&] { dir_.Write("bin/omega", "", 0755); }, "OMEGA", "omega"},
      {"a file renamed",
       [&] { ASSERT_EQ(rename((dir + "/alpha").c_str(), (dir + "/beta").c_str()), 0); }, "alpha",
       "-"},
      {"a twin added", [&] { dir_.Write("bin/GAMMA", "", 0755); }, "gamma.exe", "GAMMA"},
      {"a twin removed", [&] { ASSERT_EQ(unlink((dir + "/GAMMA").c_str()), 0); }, "gamma.exe",
       "Gamma"},
      {"another directory in its place with the same times",
       [&] {
         struct stat old;
         ASSERT_EQ(stat(dir.c_str(), &old), 0);
         ASSERT_EQ(rename(dir.c_str(), (dir_ / "old").c_str()), 0);
         MakeFiles("bin", {"Gamma", "other"});
         struct timespec same[2] = {old.st_mtim, old.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), same, 0), 0);
       },
       "other", "other"},
  };
  for (const Change& c : changes) {
    c.make();
    EXPECT_EQ(Search(dir, c.word), (Fresh{false, c.found})) << c.what << ", just now";
    LetSettle();
    EXPECT_EQ(Search(dir, c.word), (Fresh{false, c.found})) << c.what << ", settled";
    EXPECT_EQ(Search(dir, c.word), (Fresh{true, c.found})) << c.what << ", its new record";
  }
}

// A running shell takes up what another shell wrote since it read the index (a newer
// file renamed over the old), at its next search.
TEST_F(ProgramIndexTest, ARunningShellTakesUpRecordsWrittenByAnother) {
  const std::string dir = MakeFiles("bin", {"tool"});
  LetSettle();
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  ProgramIndex running(index_);
  running.BeginSearch();
  EXPECT_FALSE(running.RecordOf(st));
  ASSERT_EQ(Search(dir, "tool").found, "tool");  // another shell, which writes its record
  EXPECT_FALSE(running.RecordOf(st)) << "within one search the index stays as it was";
  running.BeginSearch();
  std::optional<ProgramIndex::Record> record = running.RecordOf(st);
  ASSERT_TRUE(record);
  EXPECT_EQ(running.EntryIn(*record, "TOOL"), "tool");
}

// An index of many directories (more than its first read holds) finds each one's record,
// and none for a directory it does not hold or one whose stamp has moved on.
TEST_F(ProgramIndexTest, ManyDirectoriesAreEachFoundInTheirPage) {
  constexpr int Dirs = 2000;
  auto statOf = [](int i) {
    struct stat st {};
    st.st_dev = 7 + i % 3;
    st.st_ino = 1000 + 2 * i;  // odd inodes are held by none
    st.st_size = 4096;
    st.st_nlink = 2;
    st.st_mtim.tv_sec = st.st_ctim.tv_sec = 1700000000 + i;
    return st;
  };
  {
    ProgramIndex writer(index_);
    for (int i = 0; i < Dirs; ++i) {
      DirectoryNames names;
      names.block = "prog" + std::to_string(i);
      names.names = {{0, uint32_t(names.block.size())}};
      writer.Add(hostfs::Stamp::Of(statOf(i)), std::move(names));
    }
    writer.Save();
  }
  ProgramIndex index(index_);
  index.BeginSearch();
  for (int i = 0; i < Dirs; ++i) {
    struct stat st = statOf(i);
    std::optional<ProgramIndex::Record> record = index.RecordOf(st);
    ASSERT_TRUE(record) << i;
    EXPECT_EQ(index.EntryIn(*record, "PROG" + std::to_string(i)), "prog" + std::to_string(i));
    EXPECT_EQ(index.EntryIn(*record, "prog" + std::to_string(i + 1)), "");
    st.st_ino += 1;
    EXPECT_FALSE(index.RecordOf(st)) << i;
    st = statOf(i);
    st.st_ctim.tv_nsec = 1;
    EXPECT_FALSE(index.RecordOf(st)) << i;
  }
}

// The header, fence and table of an index of one record, as the file lays them out.
constexpr size_t HeaderBytes = 64, FenceBytes = 16, RecordBytes = 96;
constexpr size_t VersionAt = 8, RecordsAt = 12, FileBytesAt = 16;
constexpr size_t TableAt = HeaderBytes + FenceBytes;
constexpr size_t DataAt = TableAt + 72, DataBytesAt = TableAt + 80, BucketsAt = TableAt + 92;

template <typename T>
void Put(std::string& file, size_t at, T value) {
  std::memcpy(file.data() + at, &value, sizeof value);
}
template <typename T>
T Get(const std::string& file, size_t at) {
  T value;
  std::memcpy(&value, file.data() + at, sizeof value);
  return value;
}

// A file at the index's path that is not an index of ours, or one whose numbers do not
// add up, is no index: the directories are read, and the next save writes a good file.
TEST_F(ProgramIndexTest, AnIndexThatDoesNotCheckOutIsIgnored) {
  const std::string dir = MakeFiles("bin", {"Tool", "TOOL", "helper"});
  LetSettle();
  ASSERT_EQ(Search(dir, "tool.exe"), (Fresh{false, "TOOL"}));
  const std::string good = ReadHostFile(index_);
  ASSERT_EQ(Get<uint32_t>(good, RecordsAt), 1u);
  const uint64_t dataAt = Get<uint64_t>(good, DataAt);
  ASSERT_EQ(dataAt, TableAt + RecordBytes);

  auto patched = [&](auto patch) {
    std::string file = good;
    patch(file);
    return file;
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool tableChecks;  // the header and table check out (a record's data does not)
    bool replaced;     // the next save puts a good index in its place
  };
  auto write = [&](std::string bytes) { return [this, bytes] { WriteHostFile(index_, bytes); }; };
  std::vector<Case> cases = {
      {"empty", write(""), false, true},
      {"cut inside the header", write(good.substr(0, 40)), false, true},
      {"cut inside the table", write(good.substr(0, TableAt + 50)), false, true},
      {"cut inside the data", write(good.substr(0, good.size() - 3)), false, true},
      {"a byte more", write(good + "x"), false, true},
      {"another program's file", write(patched([](std::string& f) { f[0] = 'X'; })), false, true},
      {"another version", write(patched([](std::string& f) { Put<uint32_t>(f, VersionAt, 2); })),
       false, true},
      {"records past the bound",
       write(patched([](std::string& f) { Put<uint32_t>(f, RecordsAt, 0xffffffffu); })), false,
       true},
      {"a size that is not the file's",
       write(patched([](std::string& f) { Put<uint64_t>(f, FileBytesAt, 1u << 30); })), false,
       true},
      {"data past the end",
       write(patched([&](std::string& f) { Put<uint64_t>(f, DataAt, good.size() - 4); })), false,
       true},
      {"data of a huge size",
       write(patched([](std::string& f) { Put<uint64_t>(f, DataBytesAt, ~uint64_t{0}); })), false,
       true},
      {"buckets not a power of two",
       write(patched([](std::string& f) { Put<uint32_t>(f, BucketsAt, 3); })), false, true},
      {"bucket bounds out of the data", write(patched([&](std::string& f) {
         for (uint32_t b = 0; b <= Get<uint32_t>(good, BucketsAt); ++b) {
           Put<uint32_t>(f, dataAt + 4 * b, 0x7ffffff0u + b);
         }
       })),
       true, true},
      {"entries longer than their bucket", write(patched([&](std::string& f) {
         const uint32_t buckets = Get<uint32_t>(good, BucketsAt);
         for (size_t at = dataAt + 4 * (buckets + 1); at < f.size(); ++at) f[at] = '\xff';
       })),
       true, true},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(index_.c_str(), 0600), 0); }, false, true},
      {"a directory", [&] { ASSERT_EQ(mkdir(index_.c_str(), 0700), 0); }, false, false},
      {"a link to a good index",
       [&] {
         WriteHostFile(cache_ / "elsewhere", good);
         ASSERT_EQ(symlink((cache_ / "elsewhere").c_str(), index_.c_str()), 0);
       },
       false, true},
      {"past the size bound",
       [&] {
         WriteHostFile(index_, good);
         ASSERT_EQ(truncate(index_.c_str(), off_t(MostIndexBytes) + 1), 0);
       },
       false, true},
  };
  // Only root can give a file to another user.
  if (geteuid() == 0) {
    cases.push_back({"another user's good index",
                     [&] {
                       WriteHostFile(index_, good);
                       ASSERT_EQ(chown(index_.c_str(), 12345, getegid()), 0);
                     },
                     false, true});
  }
  for (const Case& c : cases) {
    std::filesystem::remove_all(index_);
    c.plant();
    EXPECT_EQ(Search(dir, "tool.exe"), (Fresh{c.tableChecks, "TOOL"})) << c.what;
    EXPECT_EQ(Search(dir, "tool.exe"), (Fresh{c.replaced, "TOOL"})) << c.what << ", then";
  }
}

// However a good index is cut or any one byte of it changed, reading it and asking it
// stays inside the file (the sanitizer build checks every access): a cut file is never
// used at all.
TEST_F(ProgramIndexTest, NoCutOrChangedByteLeadsOutsideTheFile) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) files.push_back("name" + std::to_string(i));
  files.push_back("Twin");
  files.push_back("TWIN");
  const std::string dir = MakeFiles("bin", files);
  LetSettle();
  ASSERT_EQ(Search(dir, "twin"), (Fresh{false, "TWIN"}));
  const std::string good = ReadHostFile(index_);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  const std::string other = cache_ / "other-index";
  auto ask = [&](const std::string& bytes) {
    WriteHostFile(other, bytes);
    ProgramIndex index(other);
    std::optional<ProgramIndex::Record> record = index.RecordOf(st);
    if (record) {
      for (const char* name : {"twin", "name7", "NAME39", "nothing"}) index.EntryIn(*record, name);
    }
    return record.has_value();
  };
  ASSERT_TRUE(ask(good));
  for (size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(ask(good.substr(0, size))) << "cut at " << size;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    std::string changed = good;
    changed[at] = static_cast<char>(changed[at] ^ 0x5a);
    ask(changed);
  }
}

}  // namespace
}  // namespace kova::host
