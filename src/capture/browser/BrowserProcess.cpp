#include "capture/browser/BrowserProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "capture/browser/BrowserError.h"
#include "capture/browser/BrowserUser.h"
#include "capture/browser/LaunchArguments.h"
#include "capture/browser/ProfileFolder.h"
#include "capture/browser/StartFailure.h"
#include "os/Files.h"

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
  if (::chown(folder.c_str(), user.identity.uid, user.identity.gid) != 0) {
    throw BrowserError("cannot give the browser's profile folder " + folder + " to user " +
                       std::to_string(user.identity.uid) + " (" + ErrorText(errno) + ")");
  }
}

void CheckExecutable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    int error = errno;
    if (error == ENOENT) {
      throw BrowserError("\"" + path + "\" does not exist; name a Chromium-family browser such as /usr/bin/chromium");
    }
    throw BrowserError("\"" + path + "\" cannot be read (" + ErrorText(error) + ")");
  }
  if (S_ISDIR(info.st_mode)) throw BrowserError("\"" + path + "\" is a folder, not a browser");
  if (::access(path.c_str(), X_OK) != 0) throw BrowserError("\"" + path + "\" is not executable");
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
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    int error = errno;
    if (clean_up) clean_up->ForgetFolder(path);
    if (error != EEXIST) {
      throw BrowserError("cannot make the browser's profile folder in " + base + " (" + ErrorText(error) + ")");
    }
  }
  throw BrowserError("cannot make the browser's profile folder in " + base);
}

// A port on 127.0.0.1 held by a socket that never listens: a connection
// there is refused at once, and nothing else can take the port meanwhile.
int DeadPort(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw BrowserError("cannot open a socket (" + ErrorText(errno) + ")");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error = errno;
    ::close(fd);
    throw BrowserError("cannot reserve a port on 127.0.0.1 (" + ErrorText(error) + ")");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

BrowserProcess::BrowserProcess(const os::Settings& settings, os::CleanUp* clean_up) : clean_up_(clean_up) {
  const std::string& executable = settings.browser;
  CheckExecutable(executable);
  const std::string base = ProfileBase(settings.temporary_folder);
  // Before a uid is chosen: a killed run's folder may be that uid's.
  RemoveAbandonedFolders(base, ::geteuid());
  user_ = ChooseBrowserUser(executable, base, ::geteuid());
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
  spec.output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    ::close(spec.output);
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
  ::close(spec.output);
}

BrowserProcess::~BrowserProcess() {
  // Nothing of the browser's is kept, so there is nothing for it to save
  // on the way out: it is ended at once.
  Stop(0);
  RemoveFolder();
}

std::string BrowserProcess::Ended() const { return child_ ? child_->Ended() : "ended"; }

std::string BrowserProcess::EndedWithin(int wait_ms) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::string how = Ended();
  while (how.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    how = Ended();
  }
  return how;
}

std::string BrowserProcess::Log() const {
  // Never through a link the browser's user could have put in its place.
  std::string text;
  int fd = ::open((folder_ + "/browser.log").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  if (fd >= 0) ::close(fd);
  return text;
}

std::string BrowserProcess::FolderProblem() const { return browser::FolderProblem(folder_); }

bool BrowserProcess::LogMentions(const std::string& words) const { return Log().find(words) != std::string::npos; }

void BrowserProcess::Stop(int grace_ms) {
  if (child_) {
    child_->CloseWrite();  // a browser on a pipe ends when it closes
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    while (Ended().empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_t group = child_->Group();
    child_->Kill();  // with everything it started
    if (clean_up_) clean_up_->ForgetProcessGroup(group);
    child_.reset();
  }
  if (dead_proxy_ >= 0) ::close(dead_proxy_);
  dead_proxy_ = -1;
}

void BrowserProcess::RemoveFolder() {
  if (folder_.empty()) return;
  std::error_code ignored;
  for (int attempt = 0; attempt < 5 && std::filesystem::exists(folder_, ignored); ++attempt) os::RemoveTree(folder_);
  // Only now that the folder is gone may another run take it for abandoned.
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  if (clean_up_) clean_up_->ForgetFolder(folder_);
  folder_.clear();
}

}  // namespace webcrate::browser
