// The instance registry: where running copies of the shell meet. A small file in a private
// per-user directory holds, for each program, the shared background words, the class icon
// and the process of every running copy; the count of the other copies is worked out from
// the live entries.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "window/class_words.h"

namespace kova::host {

class InstanceRegistry : public ClassWordStore {
 public:
  // dir empty: the per-user default. A directory that is not ours alone is refused and
  // the words stay in this process (Shared() is false then). Copies of one program meet:
  // `program` (the executable's path, say) tells which; copies of others are not counted.
  explicit InstanceRegistry(const std::string& dir = "", const std::string& program = "");
  // A registry that speaks for another process (tests stand in for a second copy).
  InstanceRegistry(const std::string& dir, const std::string& program, pid_t pid);
  ~InstanceRegistry() override;  // counts out when still registered
  InstanceRegistry(const InstanceRegistry&) = delete;
  InstanceRegistry& operator=(const InstanceRegistry&) = delete;

  // /run/user/UID where it is ours alone, else /tmp/kova-UID (made with mode 0700);
  // empty when neither will do.
  static std::string DefaultDirectory();
  // The directory is a real directory owned by this user with no group or other access.
  static bool PrivateDirectory(const std::string& dir);
  // How the file names a program: a hash of its name, as one word of 16 hex digits.
  static std::string ProgramKey(const std::string& program);

  bool Shared() const { return !dir_.empty(); }
  const std::string& Directory() const { return dir_; }
  // Registers this copy; true when no other live copy is registered (the first copy).
  bool Join();
  void Leave();

  // ClassWordStore. Word 0 (ExtraInstanceCount) is the number of other live copies
  // registered; writing it changes nothing, since the registrations are the count.
  uint16_t Get(int index) override;
  void Set(int index, uint16_t value) override;
  void Lock() override;
  void Unlock() override;
  void CountOut() override { Leave(); }
  bool MayHaveChanged() override;
  // How often MayHaveChanged really looks at the file (tests look every time).
  void SetLookInterval(std::chrono::milliseconds every) { lookEvery_ = every; }

  // What tells one text of the file from the next: its inode, change time and size.
  struct FileStamp {
    ino_t ino = 0;
    int64_t sec = 0;
    int64_t nsec = 0;
    off_t size = -1;
    bool operator==(const FileStamp&) const = default;
  };

 private:
  struct Copy {
    pid_t pid = 0;
    uint64_t started = 0;  // clock ticks after boot, as /proc gives them; 0 unknown
  };
  // The class of one program: its words and its running copies.
  struct Program {
    uint16_t words[ClassWordStoreSize] = {};
    std::vector<Copy> copies;
  };
  void Begin();
  void End();
  void Load();
  void Store();
  bool StoreInPlace(const std::string& text);  // false: not done, the caller renames
  void DropDeadCopies();
  Program& Own() { return programs_[key_]; }
  int OtherLiveCopies();
  bool IsSelf(const Copy& c) const { return c.pid == self_.pid && c.started == self_.started; }
  std::string DataPath() const { return dir_ + "/kova-instances"; }

  std::string dir_;  // empty: unshared
  std::string key_;  // the program's name in the file
  Copy self_;
  bool joined_ = false;
  int lockFd_ = -1;
  int dataFd_ = -1;      // the data file, open from reading it to the end of a locked step
  bool inPlace_ = true;  // false once its file system proved too coarse to tell changes apart
  bool locked_ = false;  // the flock is held (a failed lock still reads, never writes)
  int depth_ = 0;        // nested Lock/Unlock and single reads and writes
  bool dirty_ = false;
  std::map<std::string, Program> programs_;  // as last read, by key
  FileStamp seen_;                           // the data file as this copy last read or wrote it
  bool looked_ = false;
  int64_t lastLookMs_ = 0;                    // the coarse monotonic clock at that look
  std::chrono::milliseconds lookEvery_{100};  // a paint costs one clock read in between
};

// Whether pid is a live process that started at `started` (0: any start); a zombie or a
// process of another user is no running copy.
bool CopyAlive(pid_t pid, uint64_t started);
// The start time of a process as /proc gives it; 0 when it cannot be read.
uint64_t ProcessStartTime(pid_t pid);

}  // namespace kova::host
