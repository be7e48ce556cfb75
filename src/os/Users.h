// Users and the sandbox, as the browser room asks about them: who an
// account is, whether a file is root's setuid helper, and, in a probe child
// that has become another user, what that user may do.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace webcrate::os {

struct UserIds {
  uid_t uid = 0;
  gid_t gid = 0;
};

// This process's effective user.
uid_t EffectiveUser();

// The account `name`'s ids; nullopt when there is none.
std::optional<UserIds> FindUser(const char* name);

// Whether `path` is a file root owns with its setuid bit set.
bool IsSetuidRootFile(const std::string& path);

// For a probe child (async-signal-safe): whether this user may execute
// `path`, or enter it when it is a folder.
bool MayExecute(const char* path);
// The same: whether this user can make the user, PID and network
// namespaces a browser's sandbox is built from.
bool CanMakeSandboxNamespaces();

}  // namespace webcrate::os
