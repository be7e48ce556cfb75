// Files and folders as a run that shares the temporary folder with others
// must treat them: never through a symbolic link someone could plant, and
// folders held by a lock for as long as their run lives.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace webcrate::os {

// Calls `each(dir, name)` for every entry of the folder open at `dir`
// except "." and "..", then closes `dir`. `each` may unlink the entry.
void ForEachEntry(int dir, const std::function<void(int dir, const char* name)>& each);
// The same for the folder at `path`; nothing when it cannot be opened.
void ForEachEntry(const std::string& path, const std::function<void(int dir, const char* name)>& each);

// Removes `path` and all it holds without following a symbolic link at any
// depth, so a tree someone else could write into cannot send the removal
// elsewhere. Best effort: what cannot be removed stays.
void RemoveTree(const std::string& path);

// Why a folder could not take its lock: the step that failed, and errno.
class FolderLockError : public std::runtime_error {
 public:
  enum class Step { kMake, kLock };
  FolderLockError(Step failed, int error_number);
  Step step;
  int error;
};

// Puts a lock file, already locked, into the fresh `folder` and returns its
// descriptor (close-on-exec), to be held until the folder is removed. The
// lock appears under its name only once it is locked, so a run that finds
// it free knows its owner is gone. Throws FolderLockError.
int LockFolder(const std::string& folder);

// The lock of the folder `name` in the folder open at `base`, taken, when
// it is `owner`'s and free: that folder's run is gone. -1 otherwise, and
// for a folder without a lock (being made right now, or another program's).
int TakeAbandonedLock(int base, const char* name, uid_t owner);

// What a path names, for a message about it.
struct PathKind {
  int error = 0;            // why it cannot be looked at (errno); 0 when it can
  bool folder = false;
  bool executable = false;  // by this process; only asked of what is no folder
};
PathKind Examine(const std::string& path);

// Makes the folder `path` for this process's user alone (0700). 0, or errno.
int MakePrivateFolder(const std::string& path);
// Gives `path` to `uid` and `gid`. 0, or errno.
int GiveTo(const std::string& path, uid_t uid, gid_t gid);
// A new file for writing (0600), never one that exists or a link planted in
// its place: its descriptor (close-on-exec), or -1 with errno set.
int CreateNewFile(const std::string& path);
// What the file at `path` holds, never read through a link; "" when it
// cannot be read.
std::string ReadUnlinked(const std::string& path);
void Close(int fd);

// The room on the file system that holds `path`; nullopt when it cannot be
// told.
struct FileSystemRoom {
  bool read_only = false;
  uint64_t free_bytes = 0;  // for this process's user
  uint64_t free_files = 0;
};
std::optional<FileSystemRoom> RoomOf(const std::string& path);
// Whether the owner of the folder `path` may write in it and enter it;
// nullopt when it cannot be told.
std::optional<bool> OwnerMayWriteIn(const std::string& path);

}  // namespace webcrate::os
