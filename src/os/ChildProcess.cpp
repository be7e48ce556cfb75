#include "os/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <thread>

namespace webcrate::os {
namespace {

// The child's end when a step before exec fails: errno, on `report`.
[[noreturn]] void Fail(int report) {
  int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// In the child, from fork to exec: only async-signal-safe calls.
[[noreturn]] void RunChild(const ChildSpec& spec, char* const* argv, char* const* envp, pid_t parent, int null_fd,
                           int commands_end, int replies_end, int report) {
  ::setpgid(0, 0);
  if (!BecomeUser(spec.identity)) Fail(report);
  // After the change of user, which clears it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives its parent
  if (::getppid() != parent) _exit(127);
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_UNBLOCK, &all, nullptr);  // the parent blocks some for its watcher
  ::signal(SIGPIPE, SIG_DFL);
  int commands = ::fcntl(commands_end, F_DUPFD_CLOEXEC, 10);
  int replies = ::fcntl(replies_end, F_DUPFD_CLOEXEC, 10);
  if (commands < 0 || replies < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(spec.output, 1) < 0 ||
      ::dup2(spec.output, 2) < 0 || ::dup2(commands, 3) < 0 || ::dup2(replies, 4) < 0) {
    Fail(report);
  }
  ::execve(argv[0], argv, envp);
  Fail(report);
}

void CloseAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

ChildStartError::ChildStartError(Step failed, int error_number)
    : std::runtime_error(std::strerror(error_number)), step(failed), error(error_number) {}

ChildProcess::ChildProcess(const ChildSpec& spec, const std::function<void(pid_t)>& started) {
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = spec.environment;
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0 || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    CloseAll({null_fd, in[0], in[1], out[0], out[1], report[0], report[1]});
    throw ChildStartError(ChildStartError::Step::kPipes, error);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) RunChild(spec, argv.data(), envp.data(), parent, null_fd, in[0], out[1], report[1]);
  int fork_error = errno;
  CloseAll({in[0], out[1], report[1], null_fd});
  to_child_ = in[1];
  from_child_ = out[0];
  if (pid < 0) {
    ::close(report[0]);
    Kill();
    throw ChildStartError(ChildStartError::Step::kFork, fork_error);
  }
  ::setpgid(pid, pid);  // as the child does, whichever runs first
  pid_ = pid;
  started(pid_);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    Kill();
    throw ChildStartError(ChildStartError::Step::kExec, exec_error);
  }
  ::fcntl(from_child_, F_SETFL, ::fcntl(from_child_, F_GETFL) | O_NONBLOCK);
  ::fcntl(to_child_, F_SETFL, ::fcntl(to_child_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::CloseWrite() {
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
}

std::string ChildProcess::Ended() const {
  if (pid_ < 0) return "ended";
  siginfo_t info{};
  if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return "";
  if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
  const char* name = sigabbrev_np(info.si_status);
  return std::string("was killed by SIG") + (name ? name : std::to_string(info.si_status).c_str());
}

void ChildProcess::Kill() {
  CloseWrite();
  // The group's leader is not reaped yet, so the group's id is still ours:
  // everything it started goes with it.
  if (pid_ > 0) EndProcessGroup(pid_);
  pid_ = -1;
  if (from_child_ >= 0) ::close(from_child_);
  from_child_ = -1;
}

void EndProcessGroup(pid_t group) {
  ::kill(-group, SIGKILL);
  // Every member is ours to reap (the child's parent is a subreaper), so
  // none can still write into its files once this returns; a member stuck
  // in the kernel is not waited for without end.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    pid_t reaped = ::waitpid(-group, nullptr, WNOHANG);
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped < 0) return;  // ECHILD: none left
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<pid_t> ChildrenNaming(const std::string& text, pid_t except) {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == except) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the name, which is in parentheses and may hold anything.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(rest >> state >> parent) || parent != self) continue;
    std::ifstream command(entry.path() / "cmdline", std::ios::binary);
    std::string words((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
    if (words.find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

void EndChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool BecomeUser(const ChildIdentity& identity) {
  if (!identity.switch_user) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(identity.gid, identity.gid, identity.gid) == 0 &&
         ::setresuid(identity.uid, identity.uid, identity.uid) == 0;
}

int ExitStatusOfCheck(const ChildIdentity& identity, const std::function<int()>& check) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!BecomeUser(identity)) _exit(126);
    _exit(check());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace webcrate::os
