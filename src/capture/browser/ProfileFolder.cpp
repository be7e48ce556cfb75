#include "capture/browser/ProfileFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "capture/browser/BrowserError.h"

namespace webcrate::browser {
namespace {

// The published lock: it appears under this name only once it is locked,
// so a run that finds it free knows its owner is gone.
constexpr const char* kLockName = "run.lock";
constexpr const char* kUnpublishedLockName = "run.lock.new";

bool IsProfileName(std::string_view name) {
  if (!name.starts_with(kProfilePrefix) || name.size() != kProfilePrefix.size() + 8) return false;
  for (char c : name.substr(kProfilePrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Empties the folder open at `dir` (which it closes), then unlinks the
// entries below it by descriptor; `depth` bounds a hostile tree.
void EmptyFolder(int dir, int depth) {
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return;
  }
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(dir, entry->d_name, 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
    // A folder (never a link to one: O_NOFOLLOW) is emptied first.
    int child = ::openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0 && depth < 256) {
      EmptyFolder(child, depth + 1);
    } else if (child >= 0) {
      ::close(child);
    }
    ::unlinkat(dir, entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(listing);
}

// True when `folder`'s run is gone: its published lock is `owner`'s and
// can be taken. Held in `lock` then, for as long as the removal takes.
bool Abandoned(int base, const char* folder, uid_t owner, int& lock) {
  int dir = ::openat(base, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  // A folder without its lock is being made right now, or is another
  // program's: neither is ours to remove.
  lock = ::openat(dir, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(dir);
  if (lock < 0) return false;
  struct stat info {};
  if (::fstat(lock, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == owner &&
      ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
    return true;
  }
  ::close(lock);
  lock = -1;
  return false;
}

}  // namespace

std::string ProfileBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp && std::strlen(tmp) <= kLongestProfileBase ? tmp : "/tmp";
}

int HoldFolder(const std::string& folder) {
  const std::string unpublished = folder + "/" + kUnpublishedLockName;
  int fd = ::open(unpublished.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw BrowserError("cannot make a lock file in the browser's profile folder " + folder + " (" +
                       std::strerror(errno) + ")");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(unpublished.c_str(), (folder + "/" + kLockName).c_str()) != 0) {
    int error = errno;
    ::close(fd);
    throw BrowserError("cannot lock the browser's profile folder " + folder + " (" + std::strerror(error) + ")");
  }
  return fd;
}

void RemoveAbandonedFolders(const std::string& base, uid_t owner) {
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;  // nothing to tidy; making the new folder says what is wrong
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return;
  }
  while (dirent* entry = ::readdir(listing)) {
    int lock = -1;
    if (!IsProfileName(entry->d_name) || !Abandoned(dir, entry->d_name, owner, lock)) continue;
    RemoveTree(base + "/" + entry->d_name);
    ::close(lock);
  }
  ::closedir(listing);
}

void RemoveTree(const std::string& path) {
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) EmptyFolder(dir, 0);
  if (::rmdir(path.c_str()) != 0 && errno == ENOTDIR) ::unlink(path.c_str());
}

}  // namespace webcrate::browser
