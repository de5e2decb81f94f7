// Directory listings with their DOS names, cached per host directory and read again (through
// the host file system's Tree) when the directory's stamp says its names may have changed.
// Changes this layer makes itself are applied to the cached listing where that is exact.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

// Directories kept: the least recently used one goes past this. A listing holds only
// names, so even many of them cost little beside one big directory.
constexpr size_t MostListings = 512;
constexpr size_t MostAliasMemories = 256;  // directories whose aliases stay as shown
constexpr size_t MostHintsScanned = 256;   // alias bases looked through for a freed number
// The upper-case form a host name claims when it is a valid 8.3 name, else empty.
std::string PlainForm(const std::string& host) {
  if (TooLongFor83(host)) return {};
  std::optional<std::string> cp = HostNameToDos(host);
  if (!cp) return {};
  std::string upper = UpperText(*cp);
  return IsValid83(upper) ? upper : std::string();
}

// Indexes the entries by host name and finds the case twins; byDos is built already.
void IndexHostsAndTwins(Listing& l) {
  const std::vector<NameEntry>& entries = *l.entries;
  l.byHost.Clear();
  l.twins.clear();
  l.byHost.Reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const NameEntry& e = entries[i];
    if (e.host.empty()) continue;
    l.byHost.Insert(entries, i);
    // A valid 8.3 name that did not get its own form lost it to a twin sorting before it.
    // A DOS name without '~' is a plain form, and so the entry's own.
    if (e.dos.find('~') == std::string::npos || e.host.size() > 36) continue;  // 12 of 3 bytes
    std::string plain = PlainForm(e.host);
    if (!plain.empty() && plain != e.dos) l.twins.insert(std::move(plain));
  }
}

void IndexAll(Listing& l) {
  const std::vector<NameEntry>& entries = *l.entries;
  l.byDos.Clear();
  l.byDos.Reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) l.byDos.Insert(entries, i);
  IndexHostsAndTwins(l);
}

}  // namespace

const NameEntry* Listing::ByHost(std::string_view host) const {
  size_t at = byHost.Find(*entries, host);
  return at == NameIndex::npos ? nullptr : &(*entries)[at];
}

const NameEntry* Listing::ByDos(std::string_view dos) const {
  size_t at = byDos.Find(*entries, dos);
  return at == NameIndex::npos ? nullptr : &(*entries)[at];
}

bool ListingCache::Trusted(const Listing& l, const struct stat& st) const {
  if (l.ownEpoch == epoch_) return true;
  return l.mark.StillTrueIn(st, epoch_);
}

Listing* ListingCache::OwnChanged(const std::string& hostDir) {
  auto found = cache_.find(hostDir);
  if (found == cache_.end() || found->second.ownEpoch != epoch_) return nullptr;
  found->second.lastUse = ++uses_;
  return &found->second;
}

bool ListingCache::HeldNoWriteTemps(const std::string& hostDir, const struct stat& st) const {
  auto found = cache_.find(hostDir);
  if (found == cache_.end()) return false;
  const Listing& l = found->second;
  return !l.writeTempsSeen && l.mark.StillTrueIn(st, epoch_);
}

Listing* ListingCache::Fresh(const std::string& hostDir, const struct stat& st) {
  auto found = cache_.find(hostDir);
  if (found == cache_.end() || !Trusted(found->second, st)) return nullptr;
  found->second.lastUse = ++uses_;
  return &found->second;
}

Listing* ListingCache::Get(const std::string& hostDir, const HostRoot& root,
                           const struct stat* known) {
  struct stat st {};
  if (known != nullptr) {
    st = *known;
  } else if (int e = tree_->Stat(root, hostDir, st); e != 0) {
    errno = e;
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  auto found = cache_.find(hostDir);
  if (found != cache_.end() && Trusted(found->second, st)) {
    found->second.lastUse = ++uses_;
    return &found->second;
  }

  // The stamps are taken before reading, so a change made while reading shows next time.
  Listing fresh;
  fresh.mark = hostfs::ReadMark::Take(st, epoch_);
  hostfs::DirNames read;
  if (int e = tree_->ReadDir(root, hostDir, IsWriteTemp, read); e != 0) {
    errno = e;
    return nullptr;
  }
  fresh.linksSkipped = read.linksSkipped;
  fresh.writeTempsSeen = read.skipped != 0;
  std::string& names = read.names;
  const size_t count = read.count;
  auto entries = std::make_shared<std::vector<NameEntry>>();
  entries->reserve(count);
  size_t n = 0;
  for (size_t at = 0; at < names.size(); ++n) {
    size_t end = names.find('\0', at);
    const uint8_t type = n < read.types.size() ? static_cast<uint8_t>(read.types[n]) : 0;
    entries->push_back(NameEntry{names.substr(at, end - at), {}, type});
    at = end + 1;
  }
  std::string().swap(names);
  fresh.entries = std::move(entries);
  fresh.lastUse = ++uses_;

  // Aliases shown before: from the listing this one replaces, else from the memory of a
  // listing no longer kept.
  AliasRecall recall;
  AliasMemory* memory = nullptr;
  if (found != cache_.end()) {
    const Listing* old = &found->second;
    recall = [old](const std::string& host) -> const std::string* {
      const NameEntry* e = old->ByHost(host);
      return e != nullptr && e->dos.find('~') != std::string::npos ? &e->dos : nullptr;
    };
  } else if (auto m = aliases_.find(hostDir); m != aliases_.end()) {
    memory = &m->second;
    recall = [memory](const std::string& host) -> const std::string* {
      auto at = memory->find(host);
      return at == memory->end() ? nullptr : &at->second;
    };
  }
  AssignDosNames(*fresh.entries, &recall, &fresh.byDos);
  IndexHostsAndTwins(fresh);
  if (memory != nullptr) aliases_.erase(hostDir);  // the listing remembers them now
  if (found == cache_.end()) {
    while (cache_.size() >= MostListings) Evict();
    found = cache_.emplace(hostDir, Listing{}).first;
  }
  found->second = std::move(fresh);
  return &found->second;
}

void ListingCache::Evict() {
  auto oldest = cache_.begin();
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  if (oldest == cache_.end()) return;
  if (aliases_.size() >= MostAliasMemories) aliases_.clear();
  AliasMemory memory;
  for (const NameEntry& e : *oldest->second.entries) {
    if (!e.host.empty() && e.dos.find('~') != std::string::npos) memory.emplace(e.host, e.dos);
  }
  if (!memory.empty()) aliases_[oldest->first] = std::move(memory);
  cache_.erase(oldest);
}

void ListingCache::SortEntries(Listing& listing) {
  if (listing.sorted) return;
  // A search may still be reading the entries: they are then copied, not moved.
  const bool shared = listing.entries.use_count() > 1;
  auto kept = std::make_shared<std::vector<NameEntry>>();
  kept->reserve(listing.entries->size());
  for (NameEntry& e : *listing.entries) {
    if (e.host.empty()) continue;
    if (shared) {
      kept->push_back(e);
    } else {
      kept->push_back(std::move(e));
    }
  }
  std::sort(kept->begin(), kept->end(),
            [](const NameEntry& a, const NameEntry& b) { return a.host < b.host; });
  listing.entries = std::move(kept);
  listing.sorted = true;
  IndexAll(listing);
}

// The change was this layer's own and is applied to the listing. Its stamps stay those
// of the directory before the change, so a later command reads the directory again: a
// change another program made right after this one could carry the same new stamps.
void ListingCache::MarkOwnChange(Listing& listing) {
  listing.ownEpoch = epoch_;
}

// A new name changes no other entry's DOS name when it takes a plain form nobody holds,
// or an alias number nobody holds (every alias shown stays while it is free); a name
// whose plain form another holds is read afresh.
void ListingCache::NoteAdded(const std::string& hostDir, const std::string& hostName) {
  pin_.DirChanged(hostDir);
  auto found = cache_.find(hostDir);
  if (found == cache_.end()) return;
  Listing& l = found->second;
  std::vector<NameEntry>& entries = *l.entries;
  std::string plain = PlainForm(hostName);
  if (l.byHost.Find(entries, hostName) != NameIndex::npos ||
      (!plain.empty() && l.byDos.Find(entries, plain) != NameIndex::npos)) {
    cache_.erase(found);
    return;
  }
  std::string dos = plain;
  if (dos.empty()) {
    unsigned& hint = l.aliasHints[AliasKeyFor(hostName)];
    dos = FreeAlias(hostName, entries, l.byDos, hint);
    if (dos.empty()) {
      cache_.erase(found);
      return;
    }
  }
  entries.push_back(NameEntry{hostName, std::move(dos)});
  l.sorted = false;
  const size_t i = entries.size() - 1;
  l.byDos.Insert(entries, i);
  l.byHost.Insert(entries, i);
  MarkOwnChange(l);
}

// Removing a name frees its DOS name. Every alias shown stays with its file while it is
// free, so none moves; only a plain form that a case twin also claims would pass to the
// twin, and that directory is read afresh.
void ListingCache::NoteRemoved(const std::string& hostDir, const std::string& hostName) {
  pin_.DirChanged(hostDir);
  auto found = cache_.find(hostDir);
  if (found == cache_.end()) return;
  Listing& l = found->second;
  std::vector<NameEntry>& entries = *l.entries;
  const size_t i = l.byHost.Find(entries, hostName);
  if (i == NameIndex::npos) {
    cache_.erase(found);
    return;
  }
  NameEntry& e = entries[i];
  if (!l.twins.empty() && l.twins.count(e.dos)) {
    cache_.erase(found);
    return;
  }
  // The freed number can be handed out again: the hints of the bases it belongs to drop.
  std::string key;
  unsigned number = 0;
  bool baseCut = false;
  if (!l.aliasHints.empty() && AliasKeyOf(e.dos, key, number, baseCut)) {
    if (!baseCut) {
      if (auto hint = l.aliasHints.find(key); hint != l.aliasHints.end()) {
        hint->second = std::min(hint->second, number);
      }
    } else if (l.aliasHints.size() > MostHintsScanned) {
      l.aliasHints.clear();  // every base starts again from 1, which is always right
    } else {
      // A long number cut the base: every longer base that starts the same way can be it.
      const size_t dot = key.find('.');
      const std::string_view start(key.data(), dot), ext(key.data() + dot, key.size() - dot);
      for (auto& [base, hint] : l.aliasHints) {
        const std::string_view b(base);
        const size_t bdot = b.find('.');
        if (hint > number && b.substr(bdot) == ext && bdot >= start.size() &&
            b.substr(0, start.size()) == start) {
          hint = number;
        }
      }
    }
  }
  l.byDos.Erase(entries, i);
  l.byHost.Erase(entries, i);
  e.host.clear();
  e.dos.clear();
  l.sorted = false;
  MarkOwnChange(l);
}

}  // namespace kova::dos
