// The crawl: fetches a page and, recursively and in parallel, everything it
// references, each distinct address once, within the capture's limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/ArrivingPage.h"
#include "capture/CaptureOptions.h"
#include "capture/QueryEncoder.h"
#include "capture/Resource.h"
#include "capture/ResponseReader.h"
#include "capture/css/CustomPropertyUrls.h"
#include "capture/fetch/AddressSpace.h"
#include "capture/fetch/Fetcher.h"
#include "capture/fetch/Transfers.h"

namespace webcrate::capture {

class Crawl {
 public:
  explicit Crawl(const CaptureOptions& options);
  // A crawl that goes on where a browser left off: it fetches with the
  // browser's `fetcher`, and an address in `fetched` (keyed as the crawl
  // keys resources) is taken from there, never fetched again.
  Crawl(const CaptureOptions& options, fetch::Fetcher& fetcher, std::map<std::string, fetch::Response> fetched);

  // Fetches `root` and what it needs until nothing is left to fetch or the
  // capture deadline passes, and returns every resource in the order found,
  // the page first. Throws Failure when the page itself cannot be fetched.
  std::vector<std::unique_ptr<Resource>> Run(const url::Url& root);

  // The same, step by step, for a caller that serves many crawls from one
  // fetcher and hands each the responses to its own transfers.
  Crawl(const CaptureOptions& options, fetch::Transfers& transfers);
  // Starts the page's transfer; the capture deadline runs from here.
  void Begin(const url::Url& root);
  // Takes the response to transfer `response.id`, one Owns. Throws Failure
  // when it is the page's and the page cannot be fetched.
  void Take(fetch::Response response);
  // Reads what more of the page has arrived, and takes the answers the
  // crawl had already; call after each wait on the fetcher.
  void Advance();
  bool Owns(uint64_t transfer) const { return by_transfer_.contains(transfer); }
  // Nothing of its own is left to fetch, or its deadline has passed.
  bool Done() const;
  std::chrono::steady_clock::time_point Deadline() const { return deadline_; }
  // Its transfers still running, to be abandoned when it ends early.
  std::vector<uint64_t> Running() const;
  // Every resource in the order found, the page first. Throws Failure when
  // the page did not arrive whole before the deadline.
  std::vector<std::unique_ptr<Resource>> Finish();

 private:
  Resource& Add(const url::Url& target, Role role, int depth);
  void Start(Resource& resource, const std::string& referer, fetch::Accept accept);
  // Queues `reference`, found in `from`, unless it is one never fetched or
  // beyond a limit; a known address only gains a location.
  void Queue(const FoundReference& reference, const Resource& from);
  void AddLocation(Resource& resource, const std::string& location);
  void OnResponse(fetch::Response response);
  // Queues what the page references so far, while it is still arriving.
  void ReadArrivingPage(Resource& page);
  // What a resource found in `from` takes from it, now, or once `from` is
  // the page and is whole.
  void InheritOrAwait(Resource& resource, const Resource& from);
  std::string RefererFrom(const Resource& from) const;
  void Read(Resource& resource);
  // A url() of custom property `name` tried against every base where
  // var(`name`) is read, as the browser resolves it there.
  struct CustomUrl {
    std::string text;  // as written
    std::optional<encoding::Encoding> encoding;  // of the sheet it stands in
    auto operator<=>(const CustomUrl&) const = default;
  };
  void AddCustomPropertyUrl(const std::string& name, const CustomUrl& url);
  void AddVarUse(const VarUse& use, const Resource& from);
  void QueueResolvedAt(const CustomUrl& url, const url::Url& base, const Resource& from);
  struct VarBase {
    url::Url base;
    const Resource* from;
  };
  void QueueResolvedAt(const CustomUrl& url, const VarBase& at);
  void Inherit(Resource& resource, const Resource& from);
  // Where the page is, as far as is known yet: after its redirects once
  // they are done. Its resources' requests are made for it.
  url::Url PageAddress() const;
  url::QueryEncoding* QueryEncoderFor(std::optional<encoding::Encoding> encoding);

  const CaptureOptions& options_;
  std::unique_ptr<fetch::Fetcher> own_fetcher_;
  fetch::Transfers& transfers_;
  fetch::Fetcher* fetcher_ = nullptr;  // what Run waits on; null for a stepped crawl
  std::chrono::steady_clock::time_point deadline_;
  std::map<std::string, fetch::Response> fetched_;  // answered already, not yet taken
  std::vector<fetch::Response> ready_;              // taken, for the next step of Run
  uint64_t next_ready_id_ = 0;
  // Of the address the page's connection reached: the most local space its
  // resources may come from.
  fetch::AddressSpace page_space_ = fetch::AddressSpace::kPublic;
  std::vector<std::unique_ptr<Resource>> resources_;  // in the order found; the page first
  uint64_t page_transfer_ = 0;
  ArrivingPage arriving_;
  std::string arriving_referer_;  // the page's address while it arrives
  // Found in the page before it was whole: they inherit from it once it
  // is, and those that arrive before that are read then.
  std::set<Resource*> awaiting_page_;
  std::vector<Resource*> unread_;
  std::map<std::string, size_t> by_key_;
  std::map<uint64_t, size_t> by_transfer_;
  std::set<std::string> locations_;  // every reference given a part
  // Custom properties: the urls in their values, and where var() reads them.
  css::CustomPropertyUrls<CustomUrl, VarBase> custom_urls_;
  size_t custom_pairs_ = 0;
  // null where this system has no converter for the encoding
  std::map<encoding::Encoding, std::unique_ptr<QueryEncoder>> query_encoders_;
};

}  // namespace webcrate::capture
