// Who the browser runs as. Run by root, webcrate starts it with its sandbox
// on as a uid of its own for the run, one no account and no other process
// has, so that a page's script that breaks out of its renderer does not
// hold root, and nothing else on the machine can read the browser's files
// or memory. Where no such uid can be had it is user nobody's; only where
// that user cannot run it sandboxed is it started as root without the
// sandbox. Each fallback is said on standard error.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "os/TransientUser.h"
#include "os/ChildProcess.h"

namespace webcrate::browser {

struct BrowserUser {
  os::ChildIdentity identity;  // as this process's user, unless switched
  bool sandbox = true;               // false only for a browser left running as root
  // Held for as long as the browser runs, when its uid is one of its own.
  std::optional<os::TransientUser> reservation;
};

// The user to start `executable` as, with its profile folder in `base`, for
// a run whose effective user is `euid`. Prints one line on standard error
// when it falls back to nobody or to root without the sandbox.
BrowserUser ChooseBrowserUser(const std::string& executable, const std::string& base, uid_t euid);

}  // namespace webcrate::browser
