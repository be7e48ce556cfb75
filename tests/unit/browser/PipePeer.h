// The browser's end of the DevTools pipes, played in a thread of its own
// by a function that answers each command, for tests of what talks to it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/browser/protocol/DevToolsSession.h"

namespace webcrate::browser {

// Reads each command and writes back what `reply` makes of it (nothing for
// an empty list), until our end closes.
class Peer {
 public:
  explicit Peer(std::function<std::vector<Json>(const Json&)> reply) : reply_(std::move(reply)) {
    if (::pipe2(commands_, O_CLOEXEC) != 0 || ::pipe2(answers_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::fcntl(answers_[0], F_SETFL, O_NONBLOCK);
    ::fcntl(commands_[1], F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    ::close(commands_[1]);
    thread_.join();
    ::close(answers_[0]);
  }
  int WriteDescriptor() const { return commands_[1]; }
  int ReadDescriptor() const { return answers_[0]; }

 private:
  void Run() {
    std::string buffer;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(commands_[0], chunk, sizeof chunk)) > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
      for (size_t end; (end = buffer.find('\0')) != std::string::npos; buffer.erase(0, end + 1)) {
        for (const Json& out : reply_(Json::parse(buffer.substr(0, end)))) {
          // {"hangup": true}: the browser goes away.
          if (out.value("hangup", false)) return Close();
          std::string text = out.dump() + std::string(1, '\0');
          if (::write(answers_[1], text.data(), text.size()) < 0) return Close();
        }
      }
    }
    Close();
  }
  void Close() {
    ::close(commands_[0]);
    ::close(answers_[1]);
  }

  std::function<std::vector<Json>(const Json&)> reply_;
  int commands_[2];
  int answers_[2];
  std::thread thread_;
};

}  // namespace webcrate::browser
