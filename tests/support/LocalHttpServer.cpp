/*
 * Serves fixed routes over HTTP on the loopback address, with delayed, stalled or slowly sent
 * answers where a route asks for them. The constructor opens the listener and starts AcceptLoop on
 * a thread, which starts a Serve thread per connection; Serve looks up each requested path and
 * Answer writes the reply. mutex_ guards the routes, the request log, the set of open connections
 * and stopping_.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace webcrate::testing {
namespace {

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
  }
}

// Sends all of `bytes`; false once the peer is gone.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the whole test process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back for Origin.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first because close may change errno.
    int error = errno;
    ::close(listener_);
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(error));
  }
  port_ = ntohs(address.sin_port);
  // Started last, so a failure above throws with no thread left to join.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Wakes every blocked accept() and recv(); each thread closes its own.
    ::shutdown(listener_, SHUT_RDWR);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  stopping_cv_.notify_all();
  acceptor_.join();
  // No new connection threads once the acceptor has ended.
  for (std::thread& t : connections_) t.join();
  ::close(listener_);
}

void LocalHttpServer::Add(const std::string& path, Route route) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(route);
}

std::string LocalHttpServer::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LocalHttpServer::Requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

void LocalHttpServer::AcceptLoop() {
  while (true) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Holding the lock from the stopping_ test to the insert means that a new connection is either
    // closed here or is in open_ when the destructor shuts the sockets down.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    open_.insert(fd);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

// True when the full time has passed, false when the server is stopping, which cuts the wait
// short.
bool LocalHttpServer::Pause(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

// Answers requests on one connection, kept alive, until the peer closes it
// or the server stops.
void LocalHttpServer::Serve(int fd) {
  std::string buffer;
  char chunk[4096];
  bool alive = true;
  while (alive) {
    // Bytes after the blank line stay in the buffer as the start of the next request.
    size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      buffer.append(chunk, static_cast<size_t>(got));
      continue;
    }
    // "GET /path?query HTTP/1.1"; request bodies are never sent here.
    std::string line = buffer.substr(0, buffer.find("\r\n"));
    buffer.erase(0, end + 4);
    size_t space = line.find(' ');
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the six bytes
    // "/a?x=1" and the path is "/a".
    std::string target = space == std::string::npos ? "" : line.substr(space + 1, line.rfind(' ') - space - 1);
    std::string path = target.substr(0, target.find('?'));
    Route route;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requested_.push_back(path);
      auto found = routes_.find(path);
      if (found != routes_.end()) {
        // Copied so that the lock is not held while the answer is sent, which may take long.
        route = found->second;
      } else {
        route.status = 404;
        route.content_type = "text/plain";
        route.body = "no route for " + path;
      }
    }
    alive = Answer(fd, route);
  }
  // Erased and closed under one lock, so the destructor cannot shut down a descriptor number that
  // has since been reused.
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(fd);
  ::close(fd);
}

bool LocalHttpServer::Answer(int fd, const Route& route) {
  if (route.delay.count() > 0 && !Pause(route.delay)) return false;
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + Reason(route.status) + "\r\n";
  head += "Content-Type: " + route.content_type + "\r\n";
  // Gives the full size even for a stalled route, so the client goes on waiting for the rest.
  head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
  head += "\r\n";
  if (!SendAll(fd, head)) return false;
  std::string_view body = route.body;
  if (route.stall) {
    if (!SendAll(fd, body.substr(0, route.stall_after))) return false;
    // Holds the connection open until the server stops, or for an hour at most.
    Pause(std::chrono::hours(1));
    return false;
  }
  if (route.drip_bytes == 0) return SendAll(fd, body);
  // With a body of 10 bytes and drip_bytes of 4, sends 4, 4 and 2 bytes, pausing before the second
  // and third.
  for (size_t at = 0; at < body.size(); at += route.drip_bytes) {
    if (at > 0 && !Pause(route.drip_interval)) return false;
    if (!SendAll(fd, body.substr(at, route.drip_bytes))) return false;
  }
  return true;
}

}  // namespace webcrate::testing
