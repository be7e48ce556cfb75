#include "capture/browser/process/BrowserUser.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "os/Users.h"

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
    if (os::IsSetuidRootFile((real.parent_path() / name).string())) return true;
  }
  return false;
}

// As `user`: can it run `executable`, reach its profile folder in `base`,
// and make the namespaces the browser's sandbox is built from (or use the
// setuid helper)?
int ProbeAs(const BrowserUser& user, const std::string& executable, const std::string& base, bool setuid_helper) {
  const char* program = executable.c_str();
  const char* folder = base.c_str();
  return os::ExitStatusOfCheck(user.identity, [program, folder, setuid_helper]() {
    if (!os::MayExecute(program)) return static_cast<int>(kCannotReach);
    if (!os::MayExecute(folder)) return static_cast<int>(kCannotEnter);
    if (!setuid_helper && !os::CanMakeSandboxNamespaces()) {
      return static_cast<int>(kNoSandbox);
    }
    return static_cast<int>(kCanRun);
  });
}

// Who the browser would run as, in messages.
std::string Who(const BrowserUser& user) {
  if (user.reservation) return "the browser's own uid " + std::to_string(user.identity.uid);
  return "user " + std::string(kUnprivilegedName);
}

std::string WhyNot(int probe, const std::string& who, const std::string& executable, const std::string& base) {
  switch (probe) {
    case kCannotEnter:
      return who + " cannot enter the temporary folder " + base;
    case kCannotReach:
      return who + " cannot run \"" + executable + "\"";
    case kNoSandbox:
      return "this system lets " + who + " make no user namespace and the browser has no setuid sandbox helper";
    default:
      return "cannot switch to " + who;
  }
}

void SayFallback(const std::string& why, const std::string& who) {
  std::fprintf(stderr,
               "webcrate: running as root, the browser is started without its sandbox: %s (to sandbox it, run "
               "webcrate as an ordinary user or let %s run the browser)\n",
               why.c_str(), who.c_str());
}

void SayShared(const std::string& why) {
  std::fprintf(stderr,
               "webcrate: running as root, the browser runs as user %s, whose files and processes other programs "
               "running as %s can reach: it cannot have a uid of its own, as %s\n",
               kUnprivilegedName, kUnprivilegedName, why.c_str());
}

std::optional<BrowserUser> Unprivileged() {
  std::optional<os::UserIds> found = os::FindUser(kUnprivilegedName);
  if (!found || found->uid == 0) return std::nullopt;
  return BrowserUser{{true, found->uid, found->gid}, true, std::nullopt};
}

// A uid of the browser's own, or else nobody; nullopt, with `why` saying
// why there is no uid of its own, when neither is had.
std::optional<BrowserUser> Unshared(std::string& why) {
  if (std::optional<os::TransientUser> own = os::TransientUser::Reserve(why)) {
    uid_t id = own->Uid();
    return BrowserUser{{true, id, static_cast<gid_t>(id)}, true, std::move(own)};
  }
  return Unprivileged();
}

}  // namespace

BrowserUser ChooseBrowserUser(const std::string& executable, const std::string& base, uid_t euid) {
  if (euid != 0) return {};
  std::string why;
  std::optional<BrowserUser> user = Unshared(why);
  if (!user) {
    SayFallback("it cannot have a uid of its own, as " + why + ", and there is no user " + kUnprivilegedName,
                "any user");
    return BrowserUser{{}, false, std::nullopt};
  }
  int probe = ProbeAs(*user, executable, base, HasSetuidHelper(executable));
  if (probe != kCanRun) {
    std::string who = Who(*user);
    SayFallback(WhyNot(probe, who, executable, base), user->reservation ? "any user" : who);
    return BrowserUser{{}, false, std::nullopt};
  }
  if (!user->reservation) SayShared(why);
  return std::move(*user);
}

}  // namespace webcrate::browser
