// A program run as a child in a process group of its own and talked to over
// two pipes: the operating system's side of starting it, watching it and
// ending it with everything it started.
#pragma once

#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace webcrate::os {

// Who a child runs as, when not as its parent's user.
struct ChildIdentity {
  bool switch_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

struct ChildSpec {
  std::vector<std::string> argv;         // argv[0]: the program's path
  std::vector<std::string> environment;  // NAME=value, all it gets
  int output = -1;                       // its standard output and error
  ChildIdentity identity;
};

// Why a child did not start: the step that failed, and its errno.
class ChildStartError : public std::runtime_error {
 public:
  enum class Step { kPipes, kFork, kExec };
  ChildStartError(Step failed, int error_number);
  Step step;
  int error;
};

class ChildProcess {
 public:
  // Starts spec.argv[0] with standard input on /dev/null, standard output
  // and error on spec.output, and descriptors 3 (what it reads) and 4 (what
  // it writes) on two pipes. `started` is told the group's id the moment
  // it exists, before the program is known to have run, so that whoever
  // ends a run on a signal can end the group too. What the child starts is
  // adopted by this process, not by init, when its parent goes first; and
  // the child is killed when this process dies. Throws ChildStartError,
  // with the group already ended and reaped.
  ChildProcess(const ChildSpec& spec, const std::function<void(pid_t)>& started);
  // Kill().
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Group() const { return pid_; }
  int ReadDescriptor() const { return from_child_; }   // non-blocking
  int WriteDescriptor() const { return to_child_; }    // non-blocking
  // Closes what the child reads: a program that serves a pipe ends then.
  void CloseWrite();

  // How the child ended ("exited with status 1", "was killed by SIGSEGV"),
  // or "" while it runs. Does not reap it.
  std::string Ended() const;

  // Kills the whole group, reaps it and closes the pipes. Safe to repeat.
  void Kill();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

// Kills every process of `group` and reaps them, waiting up to 2 s for one
// stuck in the kernel.
void EndProcessGroup(pid_t group);

// The processes this one is the parent of (orphans it adopted as a
// subreaper among them), but `except`, whose command line holds `text`:
// what a child started in a session of its own, beyond its group's reach.
std::vector<pid_t> ChildrenNaming(const std::string& text, pid_t except);
// Kills `pid`, a child of this process, and reaps it.
void EndChild(pid_t pid);

// In a forked child, before exec (async-signal-safe calls only): takes on
// `identity`. False, with errno set, when that fails.
bool BecomeUser(const ChildIdentity& identity);

// Runs `check` in a forked child that has become `identity` and returns
// its exit status, or -1 when the child could not be made or did not exit.
// `check` may make async-signal-safe calls only.
int ExitStatusOfCheck(const ChildIdentity& identity, const std::function<int()>& check);

}  // namespace webcrate::os
