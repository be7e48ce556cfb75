#include "capture/browser/process/BrowserProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "capture/browser/protocol/BrowserClock.h"
#include "capture/browser/protocol/BrowserError.h"
#include "capture/browser/process/BrowserUser.h"
#include "capture/browser/process/LaunchArguments.h"
#include "capture/browser/process/ProfileFolder.h"
#include "capture/browser/process/StartFailure.h"
#include "os/Files.h"
#include "os/LoopbackPort.h"
#include "os/Users.h"

namespace webcrate::browser {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// Runs `undo` on the way out unless told the work it guards succeeded:
// whatever a failed start made is taken away in one place.
template <typename Undo>
class UndoUnlessDone {
 public:
  explicit UndoUnlessDone(Undo undo) : undo_(std::move(undo)) {}
  ~UndoUnlessDone() {
    if (!done_) undo_();
  }
  UndoUnlessDone(const UndoUnlessDone&) = delete;
  UndoUnlessDone& operator=(const UndoUnlessDone&) = delete;
  void Done() { done_ = true; }

 private:
  Undo undo_;
  bool done_ = false;
};

// A browser started as another user owns its profile folder, which is
// its home and temporary folder too; webcrate keeps the lock file in it.
// The folder stays 0700, so no other account can list or open it.
void GiveFolder(const std::string& folder, const BrowserUser& user) {
  if (!user.identity.switch_user) return;
  if (int error = os::GiveTo(folder, user.identity.uid, user.identity.gid); error != 0) {
    throw BrowserError("cannot give the browser's profile folder " + folder + " to user " +
                       std::to_string(user.identity.uid) + " (" + ErrorText(error) + ")");
  }
}

void CheckExecutable(const std::string& path) {
  const os::PathKind kind = os::Examine(path);
  if (int error = kind.error; error != 0) {
    if (error == ENOENT) {
      throw BrowserError("\"" + path + "\" does not exist; name a Chromium-family browser such as /usr/bin/chromium");
    }
    throw BrowserError("\"" + path + "\" cannot be read (" + ErrorText(error) + ")");
  }
  if (kind.folder) throw BrowserError("\"" + path + "\" is a folder, not a browser");
  if (!kind.executable) throw BrowserError("\"" + path + "\" is not executable");
}

// A fresh folder with a random name under `base`, made known to
// `clean_up` before it exists, so no signal can come between.
std::string MakeFolder(const std::string& base, os::CleanUp* clean_up) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "/%.*s%08x", static_cast<int>(kProfilePrefix.size()), kProfilePrefix.data(),
                  static_cast<unsigned>(random()));
    std::string path = base + name;
    if (clean_up) clean_up->AddFolder(path);
    int error = os::MakePrivateFolder(path);
    if (error == 0) return path;
    if (clean_up) clean_up->ForgetFolder(path);
    if (error != EEXIST) {
      throw BrowserError("cannot make the browser's profile folder in " + base + " (" + ErrorText(error) + ")");
    }
  }
  throw BrowserError("cannot make the browser's profile folder in " + base);
}

// The refusing proxy's port; its socket is held until the browser ends.
int DeadPort(int& port) {
  try {
    return os::HoldRefusingPort(port);
  } catch (const os::LoopbackPortError& e) {
    if (e.step == os::LoopbackPortError::Step::kOpen)
      throw BrowserError("cannot open a socket (" + ErrorText(e.error) + ")");
    throw BrowserError("cannot reserve a port on 127.0.0.1 (" + ErrorText(e.error) + ")");
  }
}

}  // namespace

BrowserProcess::BrowserProcess(const os::Settings& settings, os::CleanUp* clean_up) : clean_up_(clean_up) {
  const std::string& executable = settings.browser;
  CheckExecutable(executable);
  const std::string base = ProfileBase(settings.temporary_folder);
  // Before a uid is chosen: a killed run's folder may be that uid's.
  RemoveAbandonedFolders(base, os::EffectiveUser());
  user_ = ChooseBrowserUser(executable, base, os::EffectiveUser());
  int port = 0;
  dead_proxy_ = DeadPort(port);
  // The destructor does not run for a constructor that throws.
  UndoUnlessDone undo([this] {
    Stop(0);
    RemoveFolder();
  });
  folder_ = MakeFolder(base, clean_up_);
  lock_ = HoldFolder(folder_);
  GiveFolder(folder_, user_);
  os::ChildSpec spec;
  spec.argv = LaunchArguments(folder_ + "/profile", port, user_.sandbox);
  spec.argv.insert(spec.argv.begin(), executable);
  spec.environment = LaunchEnvironment(folder_, settings.environment);
  spec.identity = user_.identity;
  const std::string log = folder_ + "/browser.log";
  // O_EXCL: in a folder another user owns, never through a link planted there.
  spec.output = os::CreateNewFile(log);
  if (spec.output < 0) throw BrowserError("cannot make the browser's pipes (" + ErrorText(errno) + ")");
  Start(spec, executable);
  undo.Done();
}

void BrowserProcess::Start(const os::ChildSpec& spec, const std::string& executable) {
  pid_t group = -1;
  try {
    child_ = std::make_unique<os::ChildProcess>(spec, [this, &group](pid_t started) {
      group = started;
      if (clean_up_) clean_up_->AddProcessGroup(started);
    });
  } catch (const os::ChildStartError& e) {
    os::Close(spec.output);
    if (clean_up_ && group > 0) clean_up_->ForgetProcessGroup(group);
    switch (e.step) {
      case os::ChildStartError::Step::kPipes:
        throw BrowserError("cannot make the browser's pipes (" + ErrorText(e.error) + ")");
      case os::ChildStartError::Step::kFork:
        throw BrowserError("cannot start the browser's process (" + ErrorText(e.error) + ")");
      case os::ChildStartError::Step::kExec:
        throw BrowserError("\"" + executable + "\" cannot be run (" + ErrorText(e.error) + ")");
    }
    throw;
  }
  os::Close(spec.output);
}

BrowserProcess::~BrowserProcess() {
  // Nothing of the browser's is kept, so there is nothing for it to save
  // on the way out: it is ended at once.
  Stop(0);
  RemoveFolder();
}

std::string BrowserProcess::Ended() const { return child_ ? child_->Ended() : "ended"; }

std::string BrowserProcess::EndedWithin(int wait_ms) const {
  auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
  std::string how = Ended();
  while (how.empty() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    how = Ended();
  }
  return how;
}

std::string BrowserProcess::Log() const {
  // Never through a link the browser's user could have put in its place.
  return os::ReadUnlinked(folder_ + "/browser.log");
}

std::string BrowserProcess::FolderProblem() const { return browser::FolderProblem(folder_); }

bool BrowserProcess::LogMentions(const std::string& words) const { return Log().find(words) != std::string::npos; }

void BrowserProcess::Stop(int grace_ms) {
  if (child_) {
    child_->CloseWrite();  // a browser on a pipe ends when it closes
    auto until = Clock::now() + std::chrono::milliseconds(grace_ms);
    while (Ended().empty() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_t group = child_->Group();
    // Its crash handler runs in a session of its own, out of the group's
    // reach, and would outlive it as a process this run has to reap.
    const std::vector<pid_t> strays = os::ChildrenNaming(folder_, group);
    child_->Kill();  // with everything it started
    for (pid_t stray : strays) os::EndChild(stray);
    if (clean_up_) clean_up_->ForgetProcessGroup(group);
    child_.reset();
  }
  if (dead_proxy_ >= 0) os::Close(dead_proxy_);
  dead_proxy_ = -1;
}

void BrowserProcess::RemoveFolder() {
  if (folder_.empty()) return;
  std::error_code ignored;
  for (int attempt = 0; attempt < 5 && std::filesystem::exists(folder_, ignored); ++attempt) os::RemoveTree(folder_);
  // Only now that the folder is gone may another run take it for abandoned.
  if (lock_ >= 0) os::Close(lock_);
  lock_ = -1;
  if (clean_up_) clean_up_->ForgetFolder(folder_);
  folder_.clear();
}

}  // namespace webcrate::browser
