#include "os/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace webcrate::os {
namespace {

constexpr const char* kLockName = "run.lock";
constexpr const char* kUnpublishedLockName = "run.lock.new";
constexpr int kDeepestTree = 256;  // bounds a hostile tree

// Empties the folder open at `dir` (which it closes), then unlinks the
// entries below it by descriptor.
void EmptyFolder(int dir, int depth) {
  ForEachEntry(dir, [depth](int folder, const char* name) {
    if (::unlinkat(folder, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    // A folder (never a link to one: O_NOFOLLOW) is emptied first.
    int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0 && depth < kDeepestTree) {
      EmptyFolder(child, depth + 1);
    } else if (child >= 0) {
      ::close(child);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
  });
}

}  // namespace

void ForEachEntry(int dir, const std::function<void(int dir, const char* name)>& each) {
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return;
  }
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    each(dir, entry->d_name);
  }
  ::closedir(listing);
}

void ForEachEntry(const std::string& path, const std::function<void(int dir, const char* name)>& each) {
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) ForEachEntry(dir, each);
}

void RemoveTree(const std::string& path) {
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) EmptyFolder(dir, 0);
  if (::rmdir(path.c_str()) != 0 && errno == ENOTDIR) ::unlink(path.c_str());
}

FolderLockError::FolderLockError(Step failed, int error_number)
    : std::runtime_error("folder lock"), step(failed), error(error_number) {}

int LockFolder(const std::string& folder) {
  const std::string unpublished = folder + "/" + kUnpublishedLockName;
  int fd = ::open(unpublished.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw FolderLockError(FolderLockError::Step::kMake, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(unpublished.c_str(), (folder + "/" + kLockName).c_str()) != 0) {
    int error = errno;
    ::close(fd);
    throw FolderLockError(FolderLockError::Step::kLock, error);
  }
  return fd;
}

int TakeAbandonedLock(int base, const char* name, uid_t owner) {
  int dir = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  int lock = ::openat(dir, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(dir);
  if (lock < 0) return -1;
  struct stat info {};
  if (::fstat(lock, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == owner &&
      ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
    return lock;
  }
  ::close(lock);
  return -1;
}

PathKind Examine(const std::string& path) {
  PathKind kind;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    kind.error = errno;
    return kind;
  }
  kind.folder = S_ISDIR(info.st_mode);
  kind.executable = !kind.folder && ::access(path.c_str(), X_OK) == 0;
  return kind;
}

int MakePrivateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

int GiveTo(const std::string& path, uid_t uid, gid_t gid) { return ::chown(path.c_str(), uid, gid) == 0 ? 0 : errno; }

int CreateNewFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string ReadUnlinked(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  if (fd >= 0) ::close(fd);
  return text;
}

void Close(int fd) { ::close(fd); }

std::optional<FileSystemRoom> RoomOf(const std::string& path) {
  struct statvfs system {};
  if (::statvfs(path.c_str(), &system) != 0) return std::nullopt;
  return FileSystemRoom{(system.f_flag & ST_RDONLY) != 0, uint64_t{system.f_bavail} * system.f_frsize,
                        uint64_t{system.f_favail}};
}

std::optional<bool> OwnerMayWriteIn(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return (info.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
}

}  // namespace webcrate::os
