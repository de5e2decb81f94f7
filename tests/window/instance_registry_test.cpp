// The instance registry in one process: two registries in one directory stand for two
// running copies (the second speaks for the test's parent process, which outlives it).
#include "services/instance_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {
namespace {

using host::InstanceRegistry;

// A process that has ended: reaped, or left a zombie (killed, its parent not told yet).
pid_t EndedProcess(bool zombie) {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  siginfo_t info;
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (zombie ? WNOWAIT : 0));
  return pid;
}

// The registry file with these lines, and how it names the program of the tests' copies.
std::string FileOf(const std::string& lines) {
  return "kova-instances 2\n" + lines + "\n";
}
std::string Key() {
  return InstanceRegistry::ProgramKey("");
}

TEST(InstanceRegistry, CountsTheOtherLiveCopies) {
  TempDir dir;
  InstanceRegistry first(dir.path());
  ASSERT_TRUE(first.Shared());
  EXPECT_TRUE(first.Join());
  EXPECT_EQ(first.Get(0), 0);
  {
    InstanceRegistry second(dir.path(), "", getppid());
    EXPECT_FALSE(second.Join());
    EXPECT_EQ(first.Get(0), 1);
    EXPECT_EQ(second.Get(0), 1);
    // Writing the count changes nothing: the registrations are the count.
    second.Set(0, 7);
    EXPECT_EQ(first.Get(0), 1);
  }  // the second copy counts out as it goes
  EXPECT_EQ(first.Get(0), 0);
  first.Leave();
  InstanceRegistry again(dir.path(), "", getppid());
  EXPECT_TRUE(again.Join());
}

TEST(InstanceRegistry, CopiesThatDiedWithoutCountingOutAreDropped) {
  struct Case {
    const char* name;
    bool zombie;
  };
  for (Case c : {Case{"reaped", false}, Case{"zombie", true}}) {
    TempDir dir;
    pid_t dead = EndedProcess(c.zombie);
    // The file as a copy leaves it when it is killed: still registered.
    dir.Write("kova-instances", FileOf("copy " + Key() + " " + std::to_string(dead) + " 0"));
    InstanceRegistry next(dir.path());
    EXPECT_TRUE(next.Join()) << c.name;
    EXPECT_EQ(next.Get(0), 0) << c.name;
    EXPECT_EQ(dir.Read("kova-instances").find(" " + std::to_string(dead) + " "), std::string::npos)
        << c.name;
    if (c.zombie) waitpid(dead, nullptr, 0);
  }
}

TEST(InstanceRegistry, CopiesOfAnotherProgramAreNotCounted) {
  TempDir dir;
  InstanceRegistry one(dir.path(), "/opt/a/kova");
  InstanceRegistry other(dir.path(), "/opt/b/kova", getppid());
  EXPECT_TRUE(one.Join());
  EXPECT_TRUE(other.Join());
  one.Set(3, 128);
  other.Set(3, 64);
  EXPECT_EQ(one.Get(0), 0);
  EXPECT_EQ(one.Get(3), 128);
  EXPECT_EQ(other.Get(3), 64);
  // A program whose last copy ends leaves nothing in the file.
  other.Leave();
  std::string text = dir.Read("kova-instances");
  EXPECT_EQ(text.find(InstanceRegistry::ProgramKey("/opt/b/kova")), std::string::npos) << text;
  EXPECT_NE(text.find(InstanceRegistry::ProgramKey("/opt/a/kova")), std::string::npos) << text;
}

TEST(InstanceRegistry, APidNowUsedByAnotherProcessIsNoCopy) {
  TempDir dir;
  // The parent runs, but it started at another time than the registered copy.
  dir.Write("kova-instances", FileOf("copy " + Key() + " " + std::to_string(getppid()) + " 1"));
  InstanceRegistry next(dir.path());
  EXPECT_TRUE(next.Join());
  EXPECT_EQ(next.Get(0), 0);
  EXPECT_TRUE(host::CopyAlive(getppid(), host::ProcessStartTime(getppid())));
  EXPECT_FALSE(host::CopyAlive(getppid(), 0));  // no start time: it matches nothing
  EXPECT_FALSE(host::CopyAlive(getppid(), 1));
  EXPECT_FALSE(host::CopyAlive(0, 0));
  EXPECT_FALSE(host::CopyAlive(-1, 0));
}

TEST(InstanceRegistry, AnEntryWithoutAStartTimeNeverCountsForALivePid) {
  TempDir dir;
  // Pid 1 always runs; with start time 0 the entry would keep COLOR refused for good.
  dir.Write("kova-instances", FileOf("copy " + Key() + " 1 0\ncopy " + Key() + " " +
                                     std::to_string(getppid()) + " 0"));
  InstanceRegistry next(dir.path());
  EXPECT_TRUE(next.Join());
  EXPECT_EQ(next.Get(0), 0);
}

TEST(InstanceRegistry, SharesTheWordsAndTellsWhenAnotherCopyWroteThem) {
  TempDir dir;
  InstanceRegistry a(dir.path());
  InstanceRegistry b(dir.path(), "", getppid());
  a.SetLookInterval(std::chrono::milliseconds(0));
  b.SetLookInterval(std::chrono::milliseconds(0));
  a.Join();
  b.Join();
  a.Get(1);
  b.Get(1);
  EXPECT_FALSE(a.MayHaveChanged());
  EXPECT_FALSE(b.MayHaveChanged());
  a.Lock();
  a.Set(1, 0);
  a.Set(2, 0);
  a.Set(3, 128);
  a.Set(host::ClassWordIcon, 3);
  a.Unlock();
  EXPECT_FALSE(a.MayHaveChanged());  // its own write
  EXPECT_TRUE(b.MayHaveChanged());
  EXPECT_EQ(b.Get(3), 128);
  EXPECT_EQ(b.Get(host::ClassWordIcon), 3);
  EXPECT_FALSE(b.MayHaveChanged());  // read now
  EXPECT_EQ(b.Get(-1), 0);
  EXPECT_EQ(b.Get(host::ClassWordStoreSize), 0);
}

TEST(InstanceRegistry, ChangesInQuickSuccessionAreAllSeen) {
  TempDir dir;
  InstanceRegistry a(dir.path());
  InstanceRegistry b(dir.path(), "", getppid());
  b.SetLookInterval(std::chrono::milliseconds(0));
  a.Join();
  b.Join();
  // Texts of one size within one tick of the file system's clock: each is still news.
  for (uint16_t v = 100; v < 140; ++v) {
    a.Set(3, v);
    ASSERT_TRUE(b.MayHaveChanged()) << v;
    ASSERT_EQ(b.Get(3), v);
    ASSERT_FALSE(b.MayHaveChanged()) << v;
  }
}

TEST(InstanceRegistry, ACopyWaitsWhileAnotherHoldsTheLock) {
  TempDir dir;
  InstanceRegistry r(dir.path());
  ASSERT_TRUE(r.Shared());
  int other = open((dir / "kova-instances.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    flock(other, LOCK_UN);
  });
  EXPECT_TRUE(r.Join());
  holder.join();
  close(other);
  // It registered once the lock was free, so it is counted.
  InstanceRegistry next(dir.path(), "", getppid());
  EXPECT_FALSE(next.Join());
}

TEST(InstanceRegistry, WhatFollowsTheEndLineIsNotRead) {
  const std::string live = "copy " + Key() + " " + std::to_string(getppid()) + " " +
                           std::to_string(host::ProcessStartTime(getppid()));
  struct Case {
    std::string text;
    bool first;  // no other copy counted
  };
  const Case cases[] = {
      // A copy killed after writing a shorter text over a longer one, before cutting it.
      {FileOf("end\n" + live), true},
      {FileOf("icon " + Key() + " 2\nend\n" + live + "\nend"), true},
      // Files of copies that wrote no end line are read to their end.
      {FileOf(live), false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("kova-instances", c.text);
    InstanceRegistry r(dir.path());
    EXPECT_EQ(r.Join(), c.first) << c.text;
  }
}

TEST(InstanceRegistry, ATextLongerThanAPageAndBackAgain) {
  // Enough programs for the file to pass a page, each run by this process.
  TempDir dir;
  std::vector<std::unique_ptr<InstanceRegistry>> programs;
  for (int i = 0; i < 60; ++i) {
    programs.push_back(std::make_unique<InstanceRegistry>(dir.path(), "/opt/" + std::to_string(i)));
    ASSERT_TRUE(programs.back()->Join());
    programs.back()->Set(1, static_cast<uint16_t>(i));
  }
  ASSERT_GT(dir.Read("kova-instances").size(), 4096u);
  InstanceRegistry other(dir.path(), "/opt/7", getppid());
  EXPECT_FALSE(other.Join());
  EXPECT_EQ(other.Get(1), 7);
  other.Leave();
  // Leaving shrinks the text; none of the programs that left is found in what remains.
  programs.resize(2);
  std::string text = dir.Read("kova-instances");
  EXPECT_LT(text.size(), 4096u);
  for (int i = 2; i < 60; ++i) {
    InstanceRegistry again(dir.path(), "/opt/" + std::to_string(i), getppid());
    EXPECT_TRUE(again.Join()) << i;
    EXPECT_EQ(again.Get(1), 0) << i;
  }
  EXPECT_EQ(programs[1]->Get(1), 1);
}

TEST(InstanceRegistry, ADirectoryNotOursAloneIsRefusedAndTheWordsStayLocal) {
  TempDir dir;
  dir.MakeDir("open");
  chmod((dir / "open").c_str(), 0755);
  dir.MakeDir("private");
  chmod((dir / "private").c_str(), 0700);
  ASSERT_EQ(symlink((dir / "private").c_str(), (dir / "link").c_str()), 0);
  dir.Write("file", "");
  for (const char* name : {"open", "link", "file"}) {
    InstanceRegistry r(dir / name);
    EXPECT_FALSE(r.Shared()) << name;
    EXPECT_TRUE(r.Join()) << name;
    r.Set(2, 99);
    EXPECT_EQ(r.Get(2), 99) << name;
    EXPECT_FALSE(r.MayHaveChanged()) << name;
  }
  EXPECT_FALSE(dir.Exists("open/kova-instances.lock"));
  // A directory that is missing is made, private.
  InstanceRegistry made(dir / "new");
  EXPECT_TRUE(made.Shared());
  EXPECT_TRUE(InstanceRegistry::PrivateDirectory(dir / "new"));
}

TEST(InstanceRegistry, TheDefaultDirectoryIsPrivate) {
  std::string d = InstanceRegistry::DefaultDirectory();
  ASSERT_FALSE(d.empty());
  EXPECT_TRUE(InstanceRegistry::PrivateDirectory(d));
}

TEST(InstanceRegistry, DamagedFilesAreReadSafely) {
  const std::string k = Key();
  const std::string cases[] = {
      "",
      "garbage\ncopy " + k + " 1 2\n",
      FileOf("copy " + k + " 99999999999999999999999 1\nbackground " + k + " 1 2\nicon " + k +
             " x"),
      FileOf("copy " + k + " -5 0\ncopy " + k + " 0 0\nbackground " + k + " 7 1 2 3"),
      FileOf("copy short 1 0\ncopy " + k + "\ncopy\n\n \n" + std::string(200000, 'x')),
      "kova-instances 2\nbackground " + k + " 1 2 3",
  };
  for (const std::string& text : cases) {
    TempDir dir;
    dir.Write("kova-instances", text);
    InstanceRegistry r(dir.path());
    EXPECT_TRUE(r.Join()) << text.substr(0, 60);
    EXPECT_EQ(r.Get(0), 0);
    EXPECT_LE(r.Get(1), 1) << text.substr(0, 60);  // only a sound background line counts
  }
}

}  // namespace
}  // namespace kova::test
