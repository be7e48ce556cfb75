// A private HTTP cache (RFC 9111) of whole responses to GET, kept in
// memory for a run that archives many pages over one fetcher: a
// stylesheet, script or font that several pages use is fetched once while
// it stays fresh. Keyed by address alone, so it keeps only responses that
// do not vary with the request (see CachePolicy.h). Times are Unix seconds
// given by the caller; one thread uses it, as one thread runs the fetcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/fetch/Request.h"

namespace webcrate::fetch {

class ResponseCache {
 public:
  // At most `max_bytes` of bodies, headers and their bookkeeping together;
  // the least recently used go first. A response of more than an eighth of
  // it is not kept: one video must not flush the site's stylesheets.
  explicit ResponseCache(size_t max_bytes);

  struct Lookup {
    enum class State { kMiss, kFresh, kStale } state = State::kMiss;
    // kFresh and kStale: the stored one, valid until the next non-const call.
    const Response* response = nullptr;
    // kStale: header lines for a conditional request; empty: fetch plainly.
    std::vector<std::string> validators;
  };
  // What is stored for `url` at `now`; a hit, fresh or stale, counts as a use.
  Lookup Find(const std::string& url, int64_t now);

  // Keeps `response` to a GET of `url` sent at `request_time` and come at
  // `response_time`, in place of what was stored, if it ended kOk or
  // kHttpStatus, the rules allow it and it could ever be used again (it is
  // fresh for a while or can be revalidated). One that came through
  // redirects is kept under its final_url, whose headers it has: they say
  // nothing of whether the redirects may be skipped.
  void Store(const std::string& url, const Response& response, int64_t request_time, int64_t response_time);

  // The 304 answer to a conditional request for `url`: the stored response
  // with its headers updated by the answer's (UpdatedHeaders), its
  // freshness renewed, and the answer's id and address space. nullopt, and
  // nothing kept for `url` any more, when nothing was stored, the answer is
  // no 304 from `url` itself or it is about another representation
  // (SameRepresentation): then fetch plainly.
  std::optional<Response> Revalidated(const std::string& url, const Response& not_modified, int64_t request_time,
                                      int64_t response_time);

  void Forget(const std::string& url);
  // What is held now, as counted against max_bytes.
  size_t Bytes() const;

 private:
  struct Entry {
    std::string url;
    Response response;
    int64_t fresh_until = 0;  // fresh while now is before it
    bool revalidate_always = false;
    std::vector<std::string> validators;
    size_t bytes = 0;
  };
  using Entries = std::list<Entry>;  // most recently used first

  // An entry for `response` as JudgeResponse finds it; nullopt when it
  // may not be kept or could never be used.
  static std::optional<Entry> Judged(const std::string& url, const Response& response, int64_t request_time,
                                     int64_t response_time);
  void Keep(Entry entry);  // nothing is stored for its url
  Entry Take(Entries::iterator entry);

  size_t max_bytes_;
  size_t bytes_ = 0;
  Entries entries_;
  std::unordered_map<std::string, Entries::iterator> by_url_;
};

}  // namespace webcrate::fetch
