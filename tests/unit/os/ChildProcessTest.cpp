#include "os/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace webcrate::os {
namespace {

ChildSpec Shell(const std::string& script, int output) {
  ChildSpec spec;
  spec.argv = {"/bin/sh", "-c", script};
  spec.environment = {"PATH=/usr/bin:/bin"};
  spec.output = output;
  return spec;
}

// Everything the child writes on its pipe until it closes it.
std::string ReadAll(int fd) {
  std::string out;
  char buffer[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return out + "<timed out>";
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return out;
    out.append(buffer, static_cast<size_t>(got));
  }
}

std::string EndedWithin(const ChildProcess& child, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::string how = child.Ended();
  while (how.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    how = child.Ended();
  }
  return how;
}

TEST(ChildProcess, TalksOverTwoPipesAndSaysHowItEnded) {
  pid_t told = -1;
  // Reads descriptor 3 to its end, answers on 4 with what it got and the
  // environment it was given, then exits with a status of its own.
  ChildProcess child(Shell("read line <&3; printf '%s|%s' \"$line\" \"$PATH\" >&4; exit 7", 2),
                     [&told](pid_t group) { told = group; });
  EXPECT_EQ(told, child.Group());
  EXPECT_EQ(::getpgid(child.Group()), child.Group()) << "a process group of its own";
  ASSERT_EQ(::write(child.WriteDescriptor(), "hello\n", 6), 6);
  child.CloseWrite();
  EXPECT_EQ(ReadAll(child.ReadDescriptor()), "hello|/usr/bin:/bin");
  EXPECT_EQ(EndedWithin(child, 10'000), "exited with status 7");
  EXPECT_EQ(child.Ended(), "exited with status 7") << "telling does not reap";
}

TEST(ChildProcess, KillEndsTheWholeGroup) {
  // A grandchild that would outlive its parent.
  ChildProcess child(Shell("sleep 60 & echo $! >&4; wait", 2), [](pid_t) {});
  std::string line;
  char c;
  pollfd p{child.ReadDescriptor(), POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10'000) > 0 &&
         ::read(child.ReadDescriptor(), &c, 1) == 1) {
    line += c;
  }
  const pid_t grandchild = std::stoi(line);
  const pid_t group = child.Group();
  EXPECT_EQ(child.Ended(), "");
  child.Kill();
  EXPECT_EQ(child.Ended(), "ended");
  EXPECT_EQ(::kill(grandchild, 0), -1);
  EXPECT_EQ(::kill(-group, 0), -1) << "a member of the group is left";
  child.Kill();  // again: nothing to do
}

TEST(ChildProcess, SignalledChildIsNamedBySignal) {
  ChildProcess child(Shell("kill -SEGV $$", 2), [](pid_t) {});
  EXPECT_EQ(EndedWithin(child, 10'000), "was killed by SIGSEGV");
}

TEST(ChildProcess, ProgramThatCannotRunIsAStartError) {
  ChildSpec spec = Shell("", 2);
  spec.argv = {"/nonexistent/program"};
  pid_t told = -1;
  try {
    ChildProcess child(spec, [&told](pid_t group) { told = group; });
    FAIL() << "started a program that does not exist";
  } catch (const ChildStartError& e) {
    EXPECT_EQ(e.step, ChildStartError::Step::kExec);
    EXPECT_EQ(e.error, ENOENT);
  }
  ASSERT_GT(told, 0) << "told of the group before exec failed";
  EXPECT_EQ(::kill(-told, 0), -1) << "the failed child was not reaped";
}

TEST(ExitStatusOfCheck, RunsTheCheckInAChild) {
  const pid_t self = ::getpid();
  EXPECT_EQ(ExitStatusOfCheck({}, [self]() { return ::getpid() != self ? 5 : 0; }), 5);
  if (::geteuid() == 0) {
    EXPECT_EQ(ExitStatusOfCheck({true, 65534, 65534}, []() { return ::geteuid() == 65534 ? 3 : 0; }), 3);
  }
}

}  // namespace
}  // namespace webcrate::os
