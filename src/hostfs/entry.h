// A look at one host entry: its stat with links followed inside a drive, and the stored
// attribute byte kept beside it in an extended attribute (what the byte means is the DOS
// layer's). Every such host call is made here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hostfs/host_root.h"

namespace kova::hostfs {

// A host error that says a name is not there or leads nowhere, as against a look that
// failed.
bool NotThere(int error);

// The extended attribute that holds the stored attribute bits.
constexpr const char* StoredAttrName = "user.DOSATTRIB";

// The stored byte of a host path (follow: false leaves a link in the last place
// unfollowed); nothing when none is stored.
std::optional<uint8_t> StoredAt(const std::string& path, bool follow = true);
// Stores the byte's text (such as "0x22") on a host path; false when the file system
// cannot keep it.
bool WriteStoredAt(const std::string& path, std::string_view text);
// The stored byte of a host file under root, nothing when none is stored.
std::optional<uint8_t> ReadStoredAttr(const HostRoot& root, const std::string& hostPath);
// The file behind an open O_PATH handle, by a name the calls without an *at form take.
std::string PathOf(const HostRoot& root, const std::string& hostPath, int fd);

// stat of a host entry with links followed inside root, and its stored byte from the same
// open: 0 or an errno (LeavesRoot for a link that leads outside).
int StatEntry(const HostRoot& root, const std::string& hostPath, struct stat& st,
              std::optional<uint8_t>& stored);
// StatEntry for an entry of a directory opened inside the drive (dirFd), when the entry
// is no link: then nothing on the way can lead outside. IsLink when it is one.
constexpr int IsLink = -1;
int StatEntryIn(int dirFd, const char* name, struct stat& st, std::optional<uint8_t>& stored);

}  // namespace kova::hostfs
