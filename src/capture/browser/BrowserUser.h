// Who the browser runs as. Run by root, webcrate starts it as an
// unprivileged user with its sandbox on, so that a page's script that breaks
// out of its renderer does not hold root; only where that user cannot run
// it sandboxed is it started as root without the sandbox, and that is said
// on standard error.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/posix/ChildProcess.h"

namespace webcrate::browser {

struct BrowserUser {
  platform::ChildIdentity identity;  // as this process's user, unless switched
  bool sandbox = true;               // false only for a browser left running as root
};

// The user to start `executable` as, with its profile folder in `base`, for
// a run whose effective user is `euid`. Prints one line on standard error
// when it falls back to root without the sandbox.
BrowserUser ChooseBrowserUser(const std::string& executable, const std::string& base, uid_t euid);

}  // namespace webcrate::browser
