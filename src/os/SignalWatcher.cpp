#include "os/SignalWatcher.h"

#include <pthread.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "os/ChildProcess.h"
#include "os/Files.h"

namespace webcrate::os {

SignalWatcher::SignalWatcher() {
  sigemptyset(&signals_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals_, signal);
    if (wake_ == 0) wake_ = signal;
  }
  if (wake_ == 0) return;  // all ignored: nothing to wait for
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  thread_ = std::thread([this] { Watch(); });
}

SignalWatcher::~SignalWatcher() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A signal from outside that arrives in this instant is taken as the
  // wake-up; the run has ended by then anyway.
  pthread_kill(thread_.native_handle(), wake_);
  thread_.join();
  pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
}

std::unique_lock<std::recursive_mutex> SignalWatcher::HoldOff() {
  return std::unique_lock(mutex_);
}

void SignalWatcher::RemoveOnSignal(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

void SignalWatcher::Forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.erase(path);
}

void SignalWatcher::AddFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  folders_.insert(path);
}

void SignalWatcher::ForgetFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  folders_.erase(path);
}

void SignalWatcher::AddProcessGroup(pid_t group) {
  std::lock_guard lock(mutex_);
  groups_.insert(group);
}

void SignalWatcher::ForgetProcessGroup(pid_t group) {
  std::lock_guard lock(mutex_);
  groups_.erase(group);
}

void SignalWatcher::Watch() {
  while (true) {
    int signal = 0;
    if (sigwait(&signals_, &signal) != 0) continue;
    std::lock_guard lock(mutex_);  // held until the process ends
    if (stopping_) return;
    for (const std::string& path : paths_) ::unlink(path.c_str());
    // Killed and reaped, so none of them is left to write into the
    // folders about to be removed.
    for (pid_t group : groups_) EndProcessGroup(group);
    // Never through a link the child could have planted in its folder.
    for (const std::string& folder : folders_) RemoveTree(folder);
    const char* name = sigabbrev_np(signal);
    std::string line = std::string("webcrate: interrupted by SIG") + (name ? name : "?") + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    // No destructor or exit handler may run while the main thread is in
    // the middle of its work.
    _exit(128 + signal);
  }
}

}  // namespace webcrate::os
