// Directory listings with their DOS names, cached per host directory and read again when
// the directory's change time (or its other stamps) says its names may have changed.
// Changes this layer makes itself are applied to the cached listing where that is exact.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

constexpr size_t MostListings = 64;        // directories kept; the cache starts over past this
constexpr size_t MostAliasMemories = 256;  // directories whose aliases stay as shown
// Time stamps are coarse (a few milliseconds): a listing read this soon after the
// directory last changed is not trusted, as a second change could carry the same stamps.
constexpr int64_t RacyNs = 50'000'000;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Unchanged(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && SameTime(l.ctim, st.st_ctim) &&
         SameTime(l.mtim, st.st_mtim) && l.size == st.st_size && l.nlink == st.st_nlink;
}

void Stamp(Listing& l, const struct stat& st) {
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.ctim = st.st_ctim;
  l.mtim = st.st_mtim;
  l.size = st.st_size;
  l.nlink = st.st_nlink;
}

// The upper-case form a host name claims when it is a valid 8.3 name, else empty.
std::string PlainForm(const std::string& host) {
  std::optional<std::string> cp = HostNameToDos(host);
  if (!cp) return {};
  std::string upper = UpperText(*cp);
  return IsValid83(upper) ? upper : std::string();
}

void Index(Listing& l) {
  l.byDos.clear();
  l.byHost.clear();
  l.twins.clear();
  l.byDos.reserve(l.entries.size());
  l.byHost.reserve(l.entries.size());
  for (size_t i = 0; i < l.entries.size(); ++i) {
    const NameEntry& e = l.entries[i];
    if (e.host.empty()) continue;
    if (!e.dos.empty()) l.byDos.emplace(e.dos, i);
    l.byHost.emplace(e.host, i);
    // A valid 8.3 name that did not get its own form lost it to a twin sorting before it.
    std::string plain = PlainForm(e.host);
    if (!plain.empty() && plain != e.dos) l.twins.insert(std::move(plain));
  }
}

// Regular files and directories are listed (links followed inside the drive); devices,
// sockets and pipes are not. A link that leads outside the drive is listed, so that it
// can be seen, though nothing can be done through it.
bool Listable(int dirFd, const dirent* d, const HostRoot& root, const std::string& hostDir) {
  if (d->d_type == DT_REG || d->d_type == DT_DIR) return true;
  if (d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    int e = root.Stat(JoinHost(hostDir, d->d_name), st);
    if (e == LeavesRoot) return true;
    if (e != 0) return false;
  }
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

}  // namespace

Listing* ListingCache::Fresh(const std::string& hostDir, const struct stat& st) {
  auto found = cache_.find(hostDir);
  if (found == cache_.end() || found->second.racy || !Unchanged(found->second, st)) return nullptr;
  return &found->second;
}

Listing* ListingCache::Get(const std::string& hostDir, const HostRoot& root,
                           const struct stat* known) {
  struct stat st {};
  if (known != nullptr) {
    st = *known;
  } else if (int e = root.Stat(hostDir, st); e != 0) {
    errno = e;
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  auto found = cache_.find(hostDir);
  if (found != cache_.end() && !found->second.racy && Unchanged(found->second, st)) {
    return &found->second;
  }

  // The stamps are taken before reading, so a change made while reading shows next time.
  int fd = root.Open(hostDir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  Listing fresh;
  Stamp(fresh, st);
  while (const dirent* d = readdir(dir)) {
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    if (!Listable(dirfd(dir), d, root, hostDir)) {
      if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) fresh.linksSkipped = true;
      continue;
    }
    fresh.entries.push_back(NameEntry{std::string(name), {}});
  }
  closedir(dir);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t age = (int64_t(now.tv_sec) - st.st_ctim.tv_sec) * 1'000'000'000 +
                (now.tv_nsec - st.st_ctim.tv_nsec);
  fresh.racy = age < RacyNs;
  if (aliases_.size() >= MostAliasMemories && !aliases_.count(hostDir)) aliases_.clear();
  AssignDosNames(fresh.entries, &aliases_[hostDir]);
  Index(fresh);
  if (cache_.size() >= MostListings && found == cache_.end()) cache_.clear();
  Listing& slot = cache_[hostDir];
  slot = std::move(fresh);
  return &slot;
}

void ListingCache::SortEntries(Listing& listing) {
  if (listing.sorted) return;
  std::vector<NameEntry> kept;
  kept.reserve(listing.entries.size());
  for (NameEntry& e : listing.entries) {
    if (!e.host.empty()) kept.push_back(std::move(e));
  }
  std::sort(kept.begin(), kept.end(),
            [](const NameEntry& a, const NameEntry& b) { return a.host < b.host; });
  listing.entries = std::move(kept);
  listing.sorted = true;
  Index(listing);
}

void ListingCache::Restamp(const std::string& hostDir, Listing& listing) {
  struct stat st {};
  if (stat(hostDir.c_str(), &st) != 0) {
    cache_.erase(hostDir);
    return;
  }
  Stamp(listing, st);
  listing.racy = false;  // the change was this layer's own, applied above
}

// A new valid 8.3 name whose form no entry holds changes no other entry's DOS name (it
// takes no number an alias holds and frees none); anything else is read afresh.
void ListingCache::NoteAdded(const std::string& hostDir, const std::string& hostName) {
  auto found = cache_.find(hostDir);
  if (found == cache_.end()) return;
  Listing& l = found->second;
  std::string plain = PlainForm(hostName);
  if (plain.empty() || l.byDos.count(plain) || l.byHost.count(hostName)) {
    cache_.erase(found);
    return;
  }
  l.entries.push_back(NameEntry{hostName, plain});
  l.sorted = false;
  size_t i = l.entries.size() - 1;
  l.byDos.emplace(plain, i);
  l.byHost.emplace(hostName, i);
  Restamp(hostDir, l);
}

// Removing a name that held its own plain form, with no case twin and no '~' in it, frees
// nothing an alias could move into.
void ListingCache::NoteRemoved(const std::string& hostDir, const std::string& hostName) {
  auto found = cache_.find(hostDir);
  if (found == cache_.end()) return;
  Listing& l = found->second;
  auto at = l.byHost.find(hostName);
  if (at == l.byHost.end()) {
    cache_.erase(found);
    return;
  }
  NameEntry& e = l.entries[at->second];
  std::string plain = PlainForm(hostName);
  if (plain.empty() || e.dos != plain || plain.find('~') != std::string::npos ||
      l.twins.count(plain)) {
    cache_.erase(found);
    return;
  }
  l.byDos.erase(e.dos);
  l.byHost.erase(at);
  e.host.clear();
  e.dos.clear();
  l.sorted = false;
  Restamp(hostDir, l);
}

void ListingCache::Pin(const std::string& hostDir, const std::string& dosName,
                       const std::string& hostName) {
  std::string key = hostDir;
  key += '\0';
  key += dosName;
  pins_[std::move(key)] = hostName;
}

const std::string* ListingCache::Pinned(const std::string& hostDir,
                                        const std::string& dosName) const {
  if (pins_.empty()) return nullptr;
  std::string key = hostDir;
  key += '\0';
  key += dosName;
  auto at = pins_.find(key);
  return at == pins_.end() ? nullptr : &at->second;
}

}  // namespace kova::dos
