#include "os/Users.h"

#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace webcrate::os {

uid_t EffectiveUser() { return ::geteuid(); }

std::optional<UserIds> FindUser(const char* name) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return UserIds{found->pw_uid, found->pw_gid};
}

bool IsSetuidRootFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & S_ISUID);
}

bool MayExecute(const char* path) { return ::access(path, X_OK) == 0; }

bool CanMakeSandboxNamespaces() { return ::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) == 0; }

}  // namespace webcrate::os
