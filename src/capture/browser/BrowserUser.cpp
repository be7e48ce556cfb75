#include "capture/browser/BrowserUser.h"

#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace webcrate::browser {
namespace {

constexpr const char* kUnprivilegedName = "nobody";

// What the probe child reports by its exit status.
enum Probe : int { kCanRun = 0, kCannotSwitch = 1, kCannotReach = 2, kNoSandbox = 3, kCannotEnter = 4 };

// Chromium's setuid sandbox helper, where a build ships one: it stands in
// for user namespaces the system does not offer.
bool HasSetuidHelper(const std::string& executable) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(executable, error);
  if (error) return false;
  for (const char* name : {"chrome-sandbox", "chrome_sandbox"}) {
    struct stat info {};
    std::string helper = (real.parent_path() / name).string();
    if (::stat(helper.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & S_ISUID)) return true;
  }
  return false;
}

// As `user`: can it run `executable`, reach its profile folder in `base`,
// and make the namespaces the browser's sandbox is built from (or use the
// setuid helper)?
int ProbeAs(const BrowserUser& user, const std::string& executable, const std::string& base, bool setuid_helper) {
  const char* program = executable.c_str();
  const char* folder = base.c_str();
  return platform::ExitStatusOfCheck(user.identity, [program, folder, setuid_helper]() {
    if (::access(program, X_OK) != 0) return static_cast<int>(kCannotReach);
    if (::access(folder, X_OK) != 0) return static_cast<int>(kCannotEnter);
    if (!setuid_helper && ::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) != 0) {
      return static_cast<int>(kNoSandbox);
    }
    return static_cast<int>(kCanRun);
  });
}

std::string WhyNot(int probe, const std::string& executable, const std::string& base) {
  switch (probe) {
    case kCannotEnter:
      return "user " + std::string(kUnprivilegedName) + " cannot enter the temporary folder " + base;
    case kCannotReach:
      return "user " + std::string(kUnprivilegedName) + " cannot run \"" + executable + "\"";
    case kNoSandbox:
      return "this system lets user " + std::string(kUnprivilegedName) +
             " make no user namespace and the browser has no setuid sandbox helper";
    default:
      return "cannot switch to user " + std::string(kUnprivilegedName);
  }
}

void SayFallback(const std::string& why) {
  std::fprintf(stderr,
               "webcrate: running as root, the browser is started without its sandbox: %s (to sandbox it, run "
               "webcrate as an ordinary user or let user %s run the browser)\n",
               why.c_str(), kUnprivilegedName);
}

std::optional<BrowserUser> Unprivileged() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(kUnprivilegedName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      found->pw_uid == 0) {
    return std::nullopt;
  }
  return BrowserUser{{true, found->pw_uid, found->pw_gid}, true};
}

}  // namespace

BrowserUser ChooseBrowserUser(const std::string& executable, const std::string& base, uid_t euid) {
  const BrowserUser root_without_sandbox{{}, false};
  if (euid != 0) return {};
  std::optional<BrowserUser> user = Unprivileged();
  if (!user) {
    SayFallback("there is no user " + std::string(kUnprivilegedName));
    return root_without_sandbox;
  }
  int probe = ProbeAs(*user, executable, base, HasSetuidHelper(executable));
  if (probe != kCanRun) {
    SayFallback(WhyNot(probe, executable, base));
    return root_without_sandbox;
  }
  return *user;
}

}  // namespace webcrate::browser
