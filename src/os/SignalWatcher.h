// Ends an interrupted run cleanly. SIGINT, SIGTERM and SIGHUP (Ctrl-C, a
// kill, a closed terminal) are taken by one thread that waits for them,
// not by a handler: it removes the temporary file being written, if any,
// and exits with status 128 + the signal's number. An earlier archive of
// the same name is never touched, since it is only ever replaced by a
// rename of a complete file. A browser started for the capture is killed,
// with everything it started, and its profile folder removed.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "os/CleanUp.h"

namespace webcrate::os {

class SignalWatcher : public CleanUp {
 public:
  // Blocks the three signals in the calling thread, and so in every thread
  // started after it (libcurl's resolver threads too), and starts the
  // thread that waits for them. Make it in main, before any other thread
  // exists. A signal the process was started with ignored (nohup) stays
  // ignored.
  SignalWatcher();
  // Stops the waiting thread and unblocks the signals: from here on they
  // have their usual effect.
  ~SignalWatcher() override;
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Until the returned lock is released, a signal waits; so a file can be
  // created and registered, or moved into place and forgotten, as one step.
  std::unique_lock<std::recursive_mutex> HoldOff();

  // Until Forget(path), the file at `path` is removed when a signal ends
  // the run.
  void RemoveOnSignal(const std::string& path);
  void Forget(const std::string& path);

  // Until forgotten, the folder is removed, and the process group killed
  // first, when a signal ends the run.
  void AddFolder(const std::string& path) override;
  void ForgetFolder(const std::string& path) override;
  void AddProcessGroup(pid_t group) override;
  void ForgetProcessGroup(pid_t group) override;

 private:
  void Watch();

  sigset_t signals_;
  std::recursive_mutex mutex_;
  std::set<std::string> paths_;
  std::set<std::string> folders_;
  std::set<pid_t> groups_;
  bool stopping_ = false;
  int wake_ = 0;  // a watched signal, sent to the thread to stop it
  std::thread thread_;
};

}  // namespace webcrate::os
