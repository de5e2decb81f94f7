// Files written beside the name they are to have, on the host: the temporary names such
// files have while written (".~kova-<pid>-<n>.tmp", never listed), the sweep of those
// whose writers are gone, and the steps that give a finished file its name.
#pragma once

#include <string>
#include <string_view>

namespace kova::hostfs {

// A temporary name of a file being written beside its destination: never listed, and
// removed by the next write into its directory once its writer is gone.
bool IsWriteTemp(std::string_view hostName);
// A temporary name of this process not given out before.
std::string NextTempName();
// Removes the temporaries whose writers are gone from an open directory.
void SweepWriteTemps(int dirFd);
// Renames without ever replacing an existing name, as one step on the host; 0 or an errno.
int RenameNoReplace(int fromDir, const std::string& fromLeaf, int toDir, const std::string& toLeaf,
                    bool isDir);
// Gives an unnamed file (O_TMPFILE; self: its path through /proc) a name in an open
// directory: by its handle where this process may (no lookup), else through /proc. 0, or
// -1 with errno set.
int LinkUnnamed(int fd, const std::string& self, int dirFd, const std::string& name);
// The stored attribute bits of the file of that name go with the file that replaces it
// (toFd), as they stayed with a file emptied and written again.
void CarryStoredAttr(int dirFd, const std::string& leaf, int toFd);

}  // namespace kova::hostfs
