// A browser started for one capture and ended with it: its own process
// group, a fresh profile folder that is removed afterwards, and the
// DevTools protocol on a pair of pipes.
#pragma once

#include <memory>
#include <string>

#include "capture/browser/process/BrowserUser.h"
#include "os/CleanUp.h"
#include "os/Settings.h"
#include "os/ChildProcess.h"

namespace webcrate::browser {

class BrowserProcess {
 public:
  // Starts settings.browser, its profile folder under settings'
  // temporary folder. Throws BrowserError, saying why, when it does not
  // exist, is not executable or cannot be run; nothing is left behind then.
  // `clean_up` (may be null) is told of the browser's group and folder.
  BrowserProcess(const os::Settings& settings, os::CleanUp* clean_up);
  // Ends the browser, killed with all it started, and removes its profile
  // folder.
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  int ReadDescriptor() const { return child_ ? child_->ReadDescriptor() : -1; }   // non-blocking
  int WriteDescriptor() const { return child_ ? child_->WriteDescriptor() : -1; }

  // How the browser ended ("exited with status 1", "killed by SIGSEGV"),
  // or "" while it runs. Does not reap it.
  std::string Ended() const;
  // The same, after waiting up to `wait_ms` for it to end: its pipe may
  // close a moment before it does.
  std::string EndedWithin(int wait_ms) const;
  // All the browser has written on its standard error, for messages.
  std::string Log() const;
  // What keeps the browser from writing in its profile folder, "" if nothing.
  std::string FolderProblem() const;
  // Whether the browser's log holds `words` anywhere.
  bool LogMentions(const std::string& words) const;

  // Ends the browser, by force after `grace_ms`; the destructor's first step.
  void Stop(int grace_ms);

 private:
  void Start(const os::ChildSpec& spec, const std::string& executable);
  void RemoveFolder();

  os::CleanUp* clean_up_;
  // Who the browser runs as; a uid of its own is held until the browser
  // and its folder are gone, which the members below are first.
  BrowserUser user_;
  std::string folder_;  // holds the profile and the browser's log
  int lock_ = -1;       // held in folder_ for as long as it exists
  std::unique_ptr<os::ChildProcess> child_;  // on its two pipes
  int dead_proxy_ = -1;  // bound, never listening: refuses every connection
};

}  // namespace webcrate::browser
