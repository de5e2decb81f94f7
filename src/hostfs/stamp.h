// One freshness rule for everything kept of the host file system: what was read is still
// true while the entry's stamp is unchanged, and a stamp proves that only once the entry
// has settled (its last change far enough back that a second change could not carry the
// same time stamps).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

namespace kova::hostfs {

// Time stamps are coarse (a few milliseconds): a change this soon after the one before it
// may carry the same stamps.
constexpr int64_t SettleNs = 50'000'000;
// Where the file system keeps whole seconds only (no stamp has a fraction; FAT keeps two
// seconds), a change within this long may carry the same stamps.
constexpr int64_t CoarseSettleNs = 2'000'000'000;

// What a host entry's stat says about its contents: the same entry (device and inode),
// unchanged (size, links and both time stamps).
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  nlink_t nlink = 0;
  timespec mtim{}, ctim{};

  static Stamp Of(const struct stat& st) {
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_nlink, st.st_mtim, st.st_ctim};
  }
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && nlink == o.nlink &&
           mtim.tv_sec == o.mtim.tv_sec && mtim.tv_nsec == o.mtim.tv_nsec &&
           ctim.tv_sec == o.ctim.tv_sec && ctim.tv_nsec == o.ctim.tv_nsec;
  }
  bool Matches(const struct stat& st) const { return *this == Of(st); }
};

// Whether the stamp can prove, later, that nothing changed: the entry's last change (and
// its last write) lie at least SettleNs back now (CoarseSettleNs for stamps in whole
// seconds).
bool Settled(const Stamp& stamp);

// What a cache notes of an entry it read: the entry's stamp before the read, whether the
// entry had settled, and the command that read it. What was read is still true while the
// stamp matches and the entry had settled; an unsettled read holds only for the command
// that made it (caches that keep reads across calls without commands keep settled ones
// only).
struct ReadMark {
  Stamp stamp;
  bool settled = false;
  uint64_t command = 0;

  static ReadMark Take(const struct stat& st, uint64_t command = 0) {
    const Stamp stamp = Stamp::Of(st);
    return ReadMark{stamp, Settled(stamp), command};
  }
  // now: the entry's stat just taken.
  bool StillTrue(const struct stat& now) const { return settled && stamp.Matches(now); }
  bool StillTrueIn(const struct stat& now, uint64_t current) const {
    return (settled || command == current) && stamp.Matches(now);
  }
};

// For a look handed on from one call to the next: the moment it was taken, and whether
// it is still as good as a look taken now (younger than SettleNs; a caller that waited
// for anything, a key or a prompt, has let it go stale).
int64_t LookTimeNs();
inline bool LookStillNew(int64_t takenNs) {
  return LookTimeNs() - takenNs < SettleNs;
}

}  // namespace kova::hostfs
