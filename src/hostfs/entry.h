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

// How much of a listed entry a look takes. A caller that uses of a regular file only its
// stat (a listing's sizes and times) is spared its stored byte; one that uses of a name
// listed as a regular file only its stored bits (which files a wildcard takes) is spared
// its stat. Each is a host call of every file.
enum class EntryParts : uint8_t {
  All,         // the stat, and the stored byte
  FileStat,    // the stat; the stored byte only of what is no regular file
  FileStored,  // of a name listed as a regular file only the stored byte, no stat
};
// StatEntryIn for an entry the directory's listing gave with listedType (its d_type), as
// parts asks; statTaken is false when only the stored byte was read (st left alone):
// the error is then 0, or one that says the name is gone or leads nowhere.
int LookEntryIn(int dirFd, const char* name, unsigned char listedType, EntryParts parts,
                struct stat& st, std::optional<uint8_t>& stored, bool& statTaken);

}  // namespace kova::hostfs
