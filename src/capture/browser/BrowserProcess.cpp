#include "capture/browser/BrowserProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/browser/BrowserError.h"
#include "capture/browser/LaunchArguments.h"

extern char** environ;

namespace webcrate::browser {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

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

// A fresh folder with a random name under the temporary folder, made known
// to `leftovers` before it exists, so no signal can come between.
std::string MakeFolder(Leftovers* leftovers) {
  const char* tmp = std::getenv("TMPDIR");
  // The browser's own temporary folder lies inside and holds a Unix socket
  // some 50 bytes further down, and such a path may not pass 107 bytes.
  std::string base = tmp && *tmp && std::strlen(tmp) <= 48 ? tmp : "/tmp";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "/webcrate-browser-%08x", static_cast<unsigned>(random()));
    std::string path = base + name;
    if (leftovers) leftovers->AddFolder(path);
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    int error = errno;
    if (leftovers) leftovers->ForgetFolder(path);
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

void ReapGroup(pid_t group) {
  // Every member is ours to reap (see the constructor), so none can still
  // write into the profile once this returns; a member stuck in the kernel
  // is not waited for without end.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    pid_t reaped = ::waitpid(-group, nullptr, WNOHANG);
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped < 0) return;  // ECHILD: none left
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

BrowserProcess::BrowserProcess(const std::string& executable, Leftovers* leftovers) : leftovers_(leftovers) {
  CheckExecutable(executable);
  int port = 0;
  dead_proxy_ = DeadPort(port);
  try {
    folder_ = MakeFolder(leftovers_);
  } catch (...) {
    ::close(dead_proxy_);
    throw;
  }
  std::string profile = folder_ + "/profile";
  std::string log = folder_ + "/browser.log";
  std::vector<std::string> args = LaunchArguments(profile, port, ::geteuid() != 0);
  args.insert(args.begin(), executable);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Whatever else the browser writes (its temporary files, a certificate
  // store in the home folder) goes into the same folder, so removing it
  // leaves nothing behind even after a crash.
  std::vector<std::string> variables = {"HOME=" + folder_, "TMPDIR=" + folder_};
  for (char** v = environ; *v; ++v) {
    std::string_view each(*v);
    if (!each.starts_with("HOME=") && !each.starts_with("TMPDIR=")) variables.emplace_back(each);
  }
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  int in[2], out[2], report[2];
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (null_fd < 0 || log_fd < 0 || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    RemoveFolder();
    ::close(dead_proxy_);
    throw BrowserError("cannot make the browser's pipes (" + ErrorText(error) + ")");
  }
  // What the browser starts is adopted by webcrate, not by init, when its
  // parent goes first: so the whole group can be reaped, and known gone.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives webcrate
    if (::getppid() != parent) _exit(127);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);  // webcrate blocks some for its watcher
    ::signal(SIGPIPE, SIG_DFL);
    int commands = ::fcntl(in[0], F_DUPFD_CLOEXEC, 10);
    int replies = ::fcntl(out[1], F_DUPFD_CLOEXEC, 10);
    if (commands < 0 || replies < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(log_fd, 1) < 0 || ::dup2(log_fd, 2) < 0 ||
        ::dup2(commands, 3) < 0 || ::dup2(replies, 4) < 0) {
      int error = errno;
      ssize_t ignored = ::write(report[1], &error, sizeof error);
      (void)ignored;
      _exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  int fork_error = errno;
  ::close(in[0]);
  ::close(out[1]);
  ::close(report[1]);
  ::close(null_fd);
  ::close(log_fd);
  to_browser_ = in[1];
  from_browser_ = out[0];
  if (pid < 0) {
    ::close(report[0]);
    Stop(0);
    RemoveFolder();
    throw BrowserError("cannot start the browser's process (" + ErrorText(fork_error) + ")");
  }
  ::setpgid(pid, pid);  // as the child does, whichever runs first
  pid_ = pid;
  if (leftovers_) leftovers_->AddProcessGroup(pid_);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    Stop(0);
    RemoveFolder();
    throw BrowserError("\"" + executable + "\" cannot be run (" + ErrorText(exec_error) + ")");
  }
  ::fcntl(from_browser_, F_SETFL, ::fcntl(from_browser_, F_GETFL) | O_NONBLOCK);
  ::fcntl(to_browser_, F_SETFL, ::fcntl(to_browser_, F_GETFL) | O_NONBLOCK);
}

BrowserProcess::~BrowserProcess() {
  // Nothing of the browser's is kept, so there is nothing for it to save
  // on the way out: it is ended at once.
  Stop(0);
  RemoveFolder();
}

std::string BrowserProcess::Ended() const {
  if (pid_ < 0) return "ended";
  siginfo_t info{};
  if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return "";
  if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
  const char* name = sigabbrev_np(info.si_status);
  return std::string("was killed by SIG") + (name ? name : std::to_string(info.si_status).c_str());
}

std::string BrowserProcess::EndedWithin(int wait_ms) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::string how = Ended();
  while (how.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    how = Ended();
  }
  return how;
}

std::string BrowserProcess::LogTail() const {
  std::ifstream in(folder_ + "/browser.log", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  size_t line = text.rfind('\n');
  if (line != std::string::npos) text = text.substr(line + 1);
  if (text.size() > 300) text = text.substr(text.size() - 300);
  return text;
}

bool BrowserProcess::LogMentions(const std::string& words) const {
  std::ifstream in(folder_ + "/browser.log", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find(words) != std::string::npos;
}

void BrowserProcess::Stop(int grace_ms) {
  if (to_browser_ >= 0) ::close(to_browser_);  // a browser on a pipe ends when it closes
  to_browser_ = -1;
  if (pid_ > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    while (Ended().empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The group's leader is not reaped yet, so the group's id is still
    // ours: everything it started goes with it.
    ::kill(-pid_, SIGKILL);
    ReapGroup(pid_);
    if (leftovers_) leftovers_->ForgetProcessGroup(pid_);
    pid_ = -1;
  }
  if (from_browser_ >= 0) ::close(from_browser_);
  from_browser_ = -1;
  if (dead_proxy_ >= 0) ::close(dead_proxy_);
  dead_proxy_ = -1;
}

void BrowserProcess::RemoveFolder() {
  if (folder_.empty()) return;
  std::error_code ignored;
  for (int attempt = 0; attempt < 5 && std::filesystem::exists(folder_, ignored); ++attempt) {
    std::filesystem::remove_all(folder_, ignored);
  }
  if (leftovers_) leftovers_->ForgetFolder(folder_);
  folder_.clear();
}

}  // namespace webcrate::browser
