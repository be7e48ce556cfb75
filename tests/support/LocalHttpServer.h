// A small HTTP/1.1 server on 127.0.0.1 for tests that need a real network
// peer: each path answers with a fixed body, at once, after a delay, a few
// bytes at a time, or not at all. Runs in background threads from the
// constructor to the destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace webcrate::testing {

struct Route {
  int status = 200;
  std::string content_type = "text/html";
  std::string body;
  std::string location;  // a Location header, "" for none
  // Silence before the status line.
  std::chrono::milliseconds delay{0};
  // With drip_bytes > 0, the body goes out drip_bytes at a time, one piece
  // every drip_interval; Content-Length still announces all of it.
  size_t drip_bytes = 0;
  std::chrono::milliseconds drip_interval{0};
  // After the headers and `stall_after` bytes of the body, nothing more
  // until the server stops.
  bool stall = false;
  size_t stall_after = 0;
};

// A route that answers 200 with `body` as `content_type`.
inline Route Serving(std::string content_type, std::string body) {
  Route route;
  route.content_type = std::move(content_type);
  route.body = std::move(body);
  return route;
}

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Serves `route` at `path` (no query; unknown paths get 404).
  void Add(const std::string& path, Route route);
  // "http://127.0.0.1:<port>"
  std::string Origin() const;
  std::string Url(const std::string& path) const { return Origin() + path; }
  // Every path requested so far (without query), in arrival order.
  std::vector<std::string> Requested() const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool Answer(int fd, const Route& route);
  // Sleeps for `duration`; false when the server is stopping.
  bool Pause(std::chrono::milliseconds duration);

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requested_;
  std::set<int> open_;  // connections being served
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace webcrate::testing
