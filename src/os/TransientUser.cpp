#include "os/TransientUser.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace webcrate::os {
namespace {

// Enough to find a free uid in a range that is nearly full, few enough that
// a system with none free is told so at once.
constexpr int kCandidates = 64;

std::string ErrorText(int error) { return std::strerror(error); }

std::string LockPath(uid_t uid) {
  return std::string(kTransientLockFolder) + "/uid-" + std::to_string(uid) + ".lock";
}

// Whether the user or group database names `id`, asked as getpwuid does
// (nss included); an answer that cannot be had counts as a yes.
bool HasAccount(uid_t id) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 16384 ? static_cast<size_t>(size) : 16384);
  passwd user{};
  passwd* found_user = nullptr;
  if (::getpwuid_r(id, &user, buffer.data(), buffer.size(), &found_user) != 0 || found_user) return true;
  group entry{};
  group* found_group = nullptr;
  return ::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found_group) != 0 || found_group;
}

// systemd keeps /run/systemd/dynamic-uid/<uid> for each uid it has given a
// service, for as long as it is given.
bool SystemdHolds(uid_t id) { return ::access(("/run/systemd/dynamic-uid/" + std::to_string(id)).c_str(), F_OK) == 0; }

// Whether /proc/<pid>/status names `id` among the process's uids or gids.
bool ProcessUses(const char* pid, uid_t id) {
  int fd = ::open(("/proc/" + std::string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // ended meanwhile
  char buffer[4096];
  ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  std::istringstream status(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:") && !line.starts_with("Gid:")) continue;
    std::istringstream ids(line.substr(4));
    for (unsigned long each; ids >> each;) {
      if (each == id) return true;
    }
  }
  return false;
}

// Whether any process runs as `id` (real, effective, saved or file-system
// uid or gid). Unknown, when /proc cannot be read, counts as a yes.
bool AnyProcessUses(uid_t id, std::string& why) {
  DIR* proc = ::opendir("/proc");
  if (!proc) {
    why = "cannot list /proc to see which uids are in use (" + ErrorText(errno) + ")";
    return true;
  }
  bool used = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && ProcessUses(entry->d_name, id)) {
      used = true;
      break;
    }
  }
  ::closedir(proc);
  return used;
}

// The lock folder, open, once it is known to be a folder (never a link to
// one) that is root's alone; -1, with `why`, when it is not.
int OpenLockFolder(std::string& why) {
  const std::string folder = kTransientLockFolder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make the lock folder " + folder + " (" + ErrorText(errno) + ")";
    return -1;
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (dir < 0 || ::fstat(dir, &info) != 0) {
    why = "cannot open the lock folder " + folder + " (" + ErrorText(errno) + ")";
    if (dir >= 0) ::close(dir);
    return -1;
  }
  if (info.st_uid == 0 && ((info.st_mode & 07777) == 0700 || ::fchmod(dir, 0700) == 0)) return dir;
  ::close(dir);
  why = "the lock folder " + folder + " is not root's alone; remove it";
  return -1;
}

// The lock on `id`'s file in `dir`, taken without waiting; -1 when another
// run holds it, and then `why` stays empty. A file another run removed just
// after this one opened it is opened again, so that two runs never hold
// locks on two files of the same name.
int Lock(int dir, uid_t id, std::string& why) {
  const std::string path = LockPath(id);
  const std::string name = path.substr(path.rfind('/') + 1);
  for (;;) {
    int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      why = "cannot make the lock file " + path + " (" + ErrorText(errno) + ")";
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error != EWOULDBLOCK) why = "cannot lock " + path + " (" + ErrorText(error) + ")";
      return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      why = path + " is not a lock file; remove it";
      return -1;
    }
    if (info.st_nlink > 0) return fd;
    ::close(fd);
  }
}

}  // namespace

std::optional<TransientUser> TransientUser::Reserve(std::string& why) {
  why.clear();
  int dir = OpenLockFolder(why);
  if (dir < 0) return std::nullopt;
  constexpr uid_t kRange = kLastTransientUid - kFirstTransientUid + 1;
  std::random_device random;
  const uid_t start = static_cast<uid_t>(random() % kRange);
  std::optional<TransientUser> user;
  for (uid_t step = 0; step < kCandidates && !user && why.empty(); ++step) {
    user = Take(dir, kFirstTransientUid + (start + step) % kRange, why);
  }
  ::close(dir);
  if (!user && why.empty()) {
    why = "none of " + std::to_string(kCandidates) + " uids tried from " + std::to_string(kFirstTransientUid) +
          " to " + std::to_string(kLastTransientUid) + " was free";
  }
  return user;
}

std::optional<TransientUser> TransientUser::Take(int dir, uid_t id, std::string& why) {
  if (HasAccount(id) || SystemdHolds(id)) return std::nullopt;
  int lock = Lock(dir, id, why);
  if (lock < 0) return std::nullopt;
  // Looked at only once the lock is held: a process that appears later
  // belongs to the run that holds it.
  TransientUser user(id, lock);
  if (AnyProcessUses(id, why)) return std::nullopt;
  return user;
}

TransientUser::TransientUser(TransientUser&& other) noexcept
    : uid_(other.uid_), lock_(std::exchange(other.lock_, -1)) {}

TransientUser& TransientUser::operator=(TransientUser&& other) noexcept {
  if (this != &other) {
    Release();
    uid_ = other.uid_;
    lock_ = std::exchange(other.lock_, -1);
  }
  return *this;
}

TransientUser::~TransientUser() { Release(); }

void TransientUser::Release() {
  if (lock_ < 0) return;
  // Removed while still locked: a run that opened it meanwhile sees its
  // file gone once it gets the lock, and opens a fresh one.
  ::unlink(LockPath(uid_).c_str());
  ::close(lock_);
  lock_ = -1;
}

}  // namespace webcrate::os
