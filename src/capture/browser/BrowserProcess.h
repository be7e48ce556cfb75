// A browser started for one capture and ended with it: its own process
// group, a fresh profile folder that is removed afterwards, and the
// DevTools protocol on a pair of pipes.
#pragma once

#include <sys/types.h>

#include <string>

#include "capture/browser/BrowserOptions.h"

namespace webcrate::browser {

// Reaps every process of `group` (killed already), for up to 2 s.
void ReapGroup(pid_t group);

class BrowserProcess {
 public:
  // Starts `executable`. Throws BrowserError, saying why, when it does not
  // exist, is not executable or cannot be run; nothing is left behind then.
  BrowserProcess(const std::string& executable, Leftovers* leftovers);
  // Ends the browser, killed with all it started, and removes its profile
  // folder.
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  int ReadDescriptor() const { return from_browser_; }   // non-blocking
  int WriteDescriptor() const { return to_browser_; }

  // How the browser ended ("exited with status 1", "killed by SIGSEGV"),
  // or "" while it runs. Does not reap it.
  std::string Ended() const;
  // The same, after waiting up to `wait_ms` for it to end: its pipe may
  // close a moment before it does.
  std::string EndedWithin(int wait_ms) const;
  // The end of what the browser wrote on its standard error, for messages.
  std::string LogTail() const;
  // Whether the browser's log holds `words` anywhere.
  bool LogMentions(const std::string& words) const;

  // Ends the browser, by force after `grace_ms`; the destructor's first step.
  void Stop(int grace_ms);

 private:
  void RemoveFolder();

  Leftovers* leftovers_;
  std::string folder_;  // holds the profile and the browser's log
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  int dead_proxy_ = -1;  // bound, never listening: refuses every connection
};

}  // namespace webcrate::browser
