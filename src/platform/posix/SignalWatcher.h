// Ends an interrupted run cleanly. SIGINT, SIGTERM and SIGHUP (Ctrl-C, a
// kill, a closed terminal) are taken by one thread that waits for them,
// not by a handler: it removes the temporary file being written, if any,
// and exits with status 128 + the signal's number. An earlier archive of
// the same name is never touched, since it is only ever replaced by a
// rename of a complete file.
#pragma once

#include <signal.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace webcrate::platform {

class SignalWatcher {
 public:
  // Blocks the three signals in the calling thread, and so in every thread
  // started after it (libcurl's resolver threads too), and starts the
  // thread that waits for them. Make it in main, before any other thread
  // exists. A signal the process was started with ignored (nohup) stays
  // ignored.
  SignalWatcher();
  // Stops the waiting thread and unblocks the signals: from here on they
  // have their usual effect.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Until the returned lock is released, a signal waits; so a file can be
  // created and registered, or moved into place and forgotten, as one step.
  std::unique_lock<std::recursive_mutex> HoldOff();

  // Until Forget(path), the file at `path` is removed when a signal ends
  // the run.
  void RemoveOnSignal(const std::string& path);
  void Forget(const std::string& path);

 private:
  void Watch();

  sigset_t signals_;
  std::recursive_mutex mutex_;
  std::set<std::string> paths_;
  bool stopping_ = false;
  int wake_ = 0;  // a watched signal, sent to the thread to stop it
  std::thread thread_;
};

}  // namespace webcrate::platform
