#include "capture/Crawl.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Failure.h"
#include "capture/url/Origin.h"
#include "capture/url/PercentEncode.h"

namespace webcrate::capture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxCustomPropertyPairs = 100'000;

[[noreturn]] void FailPage(const Resource& page, const fetch::Response& response) {
  std::string subject = page.url.HrefWithoutCredentials();
  switch (response.outcome) {
    case fetch::Outcome::kHttpStatus:
      throw Failure(FailureNumber::kHttpStatus, subject, response.error);
    case fetch::Outcome::kTooLarge:
      throw Failure(FailureNumber::kPageTooLarge, subject, response.error);
    case fetch::Outcome::kRefused:  // only a redirect can be: the first hop is trusted
      throw Failure(FailureNumber::kCannotFetch, subject, "redirected into the local network; " + response.error);
    case fetch::Outcome::kBlocked:
      throw Failure(FailureNumber::kCannotFetch, subject,
                    response.error + " (webcrate follows redirects to http and https only)");
    default:
      throw Failure(FailureNumber::kCannotFetch, subject, response.error);
  }
}

}  // namespace

Crawl::Crawl(const CaptureOptions& options)
    : options_(options),
      own_fetcher_(std::make_unique<fetch::Fetcher>(options.fetch, options.settings)),
      transfers_(*own_fetcher_),
      fetcher_(own_fetcher_.get()) {}

Crawl::Crawl(const CaptureOptions& options, fetch::Fetcher& fetcher, std::map<std::string, fetch::Response> fetched)
    : options_(options), transfers_(fetcher), fetcher_(&fetcher), fetched_(std::move(fetched)) {}

Crawl::Crawl(const CaptureOptions& options, fetch::Transfers& transfers) : options_(options), transfers_(transfers) {}

std::vector<std::unique_ptr<Resource>> Crawl::Run(const url::Url& root) {
  if (!fetcher_) throw std::logic_error("a stepped crawl has no fetcher of its own to wait on");
  Begin(root);
  // Its own transfers only: a browser's fetcher may still hold requests
  // the page left running (a long poll), which nothing here waits for.
  while (!Done()) {
    if (ready_.empty()) {
      for (fetch::Response& response : fetcher_->Wait(deadline_)) Take(std::move(response));
    }
    Advance();
  }
  return Finish();
}

void Crawl::Begin(const url::Url& root) {
  deadline_ = Clock::now() + options_.capture_deadline;
  Resource& page = Add(root, Role::kPage, 0);
  Start(page, "", fetch::Accept::kDocument);
}

void Crawl::Take(fetch::Response response) { OnResponse(std::move(response)); }

void Crawl::Advance() {
  for (fetch::Response& response : std::exchange(ready_, {})) OnResponse(std::move(response));
  Resource& page = *resources_.front();
  if (!page.finished) ReadArrivingPage(page);
}

bool Crawl::Done() const { return by_transfer_.empty() || Clock::now() >= deadline_; }

std::vector<uint64_t> Crawl::Running() const {
  std::vector<uint64_t> running;
  for (const auto& [id, index] : by_transfer_) running.push_back(id);
  return running;
}

std::vector<std::unique_ptr<Resource>> Crawl::Finish() {
  const Resource& page = *resources_.front();
  if (!page.finished) {
    throw Failure(FailureNumber::kCannotFetch, page.url.HrefWithoutCredentials(),
                  "no complete answer within " +
                      std::to_string(options_.capture_deadline.count() / 1000) + " seconds");
  }
  return std::move(resources_);
}

// Building an encoder opens converters and fills tables, so each encoding
// gets one, the first time a reference needs it; the URL parser leaves it
// in its initial state after every query.
url::QueryEncoding* Crawl::QueryEncoderFor(std::optional<encoding::Encoding> encoding) {
  if (!encoding) return nullptr;
  auto [at, added] = query_encoders_.try_emplace(*encoding);
  if (added) {
    try {
      at->second = std::make_unique<QueryEncoder>(*encoding);
    } catch (const std::runtime_error&) {
      // No converter on this system: such queries go out in UTF-8.
    }
  }
  return at->second.get();
}

Resource& Crawl::Add(const url::Url& target, Role role, int depth) {
  auto resource = std::make_unique<Resource>();
  resource->url = target;
  resource->key = target.Href();
  resource->role = role;
  resource->depth = depth;
  by_key_[resource->key] = resources_.size();
  resources_.push_back(std::move(resource));
  return *resources_.back();
}

void Crawl::Start(Resource& resource, const std::string& referer, fetch::Accept accept) {
  fetch::Request request;
  request.url = resource.key;
  request.password = url::PercentDecode(resource.url.Password());
  request.referer = referer;
  request.accept = accept;
  request.allow_file = resource.url.Scheme() == "file";
  request.max_bytes = options_.max_resource_bytes;
  // Address spaces: the address the user gave is trusted (its redirects may
  // go no more local than its first hop); everything else the page pulls
  // may reach only the page's space or a more public one.
  request.lowest_allowed = resource.role == Role::kPage ? std::nullopt : std::optional(page_space_);
  request.progressive = resource.role == Role::kPage;
  // The page is the reader's navigation; all the rest is for the page.
  request.cookie_site.reader_navigation = resource.role == Role::kPage;
  if (resource.role != Role::kPage) request.cookie_site.page = PageAddress();
  if (auto found = fetched_.find(resource.key); found != fetched_.end()) {
    // Ids the fetcher never gives out, counting down from the top.
    uint64_t id = UINT64_MAX - next_ready_id_++;
    found->second.id = id;
    ready_.push_back(std::move(found->second));
    fetched_.erase(found);
    by_transfer_[id] = by_key_[resource.key];
    return;
  }
  uint64_t id = transfers_.Start(request);
  by_transfer_[id] = by_key_[resource.key];
  if (resource.role == Role::kPage) page_transfer_ = id;
}

void Crawl::Queue(const FoundReference& reference, const Resource& from) {
  std::optional<url::Url> target = url::Url::Parse(reference.url, &reference.base, QueryEncoderFor(reference.encoding));
  if (!target) return;
  const std::string& scheme = target->Scheme();
  // data: stays inline; javascript:, about:, mailto:, blob: and the rest
  // are never fetched. Only a local page may pull local files.
  bool local = scheme == "file";
  if (scheme != "http" && scheme != "https" && !local) return;
  if (local && from.url.Scheme() != "file") return;

  const Role role = reference.role;
  std::string location = target->HrefWithoutCredentials();
  url::Url fetched = *target;
  fetched.SetFragment(std::nullopt);
  int depth = from.depth + 1;
  if (role == Role::kFrame && depth > options_.max_frame_depth) return;
  if (role == Role::kStylesheet) {
    depth = from.role == Role::kStylesheet ? from.depth + 1 : 1;
    if (depth > options_.max_import_depth) return;
  }

  auto found = by_key_.find(fetched.Href());
  if (found != by_key_.end()) {
    Resource& existing = *resources_[found->second];
    AddLocation(existing, location);
    // First met as a plain resource, now as something to read further.
    if (existing.role == Role::kOther && role != Role::kOther) {
      existing.role = role;
      existing.depth = depth;
      InheritOrAwait(existing, from);
      if (!awaiting_page_.contains(&existing)) Read(existing);
      else if (existing.finished) unread_.push_back(&existing);
    }
    return;
  }
  if (resources_.size() >= options_.max_resources) return;
  Resource& resource = Add(fetched, role, depth);
  InheritOrAwait(resource, from);
  AddLocation(resource, location);
  Start(resource, RefererFrom(from), reference.accept);
}

void Crawl::InheritOrAwait(Resource& resource, const Resource& from) {
  if (from.role == Role::kPage && !from.finished) {
    awaiting_page_.insert(&resource);
  } else {
    Inherit(resource, from);
  }
}

std::string Crawl::RefererFrom(const Resource& from) const {
  if (from.fetched) return from.fetched->final_url.HrefWithoutCredentials();
  return from.role == Role::kPage ? arriving_referer_ : "";
}

url::Url Crawl::PageAddress() const {
  const Resource& page = *resources_.front();
  if (page.fetched) return page.fetched->final_url;
  if (!arriving_referer_.empty()) {
    if (std::optional<url::Url> arrived = url::Url::Parse(arriving_referer_)) return *arrived;
  }
  return page.url;
}

void Crawl::ReadArrivingPage(Resource& page) {
  std::optional<fetch::Arrival> arrival = transfers_.Arrived(page_transfer_);
  if (!arrival) return;
  // Its resources may come only from where its connection went.
  page_space_ = arrival->space;
  if (arriving_referer_.empty()) {
    std::optional<url::Url> final_url = url::Url::Parse(arrival->final_url);
    arriving_referer_ = final_url.value_or(page.url).HrefWithoutCredentials();
  }
  for (const FoundReference& reference : arriving_.Read(*arrival)) Queue(reference, page);
}

// Each distinct reference becomes a part, so the count of parts is bounded
// like the count of fetches.
void Crawl::AddLocation(Resource& resource, const std::string& location) {
  if (locations_.size() >= options_.max_resources) return;
  if (locations_.insert(location).second) resource.locations.push_back(location);
}

void Crawl::OnResponse(fetch::Response response) {
  auto found = by_transfer_.find(response.id);
  if (found == by_transfer_.end()) return;
  Resource& resource = *resources_[found->second];
  by_transfer_.erase(found);
  resource.finished = true;
  if (response.outcome != fetch::Outcome::kOk) {
    if (resource.role == Role::kPage) FailPage(resource, response);
    return;
  }
  if (resource.role == Role::kPage) page_space_ = response.space;  // before its references are queued
  TakeResponse(resource, std::move(response));
  if (awaiting_page_.contains(&resource)) {
    unread_.push_back(&resource);
    return;
  }
  Read(resource);
  if (resource.role != Role::kPage) return;
  for (Resource* waiting : awaiting_page_) Inherit(*waiting, resource);
  awaiting_page_.clear();
  for (Resource* waiting : std::exchange(unread_, {})) Read(*waiting);
}

// What a resource takes from the document or stylesheet that references it:
// the encoding to fall back on, and the document's base.
void Crawl::Inherit(Resource& resource, const Resource& from) {
  resource.document_base = from.scanned.document ? from.scanned.base : from.document_base;
  // A frame inherits its parent's encoding only from the same origin.
  if (resource.role == Role::kFrame && from.fetched && !url::SameOrigin(resource.url, from.fetched->final_url)) return;
  resource.referrer_encoding = from.scanned.encoding;
}

void Crawl::Read(Resource& resource) {
  References references = ReadReferences(resource, resource.role == Role::kPage ? arriving_.scanner() : nullptr);
  for (const FoundReference& reference : references.found) {
    Queue(reference, resource);
    if (!reference.custom_property.empty()) {
      AddCustomPropertyUrl(reference.custom_property, {reference.url, reference.encoding});
    }
    // An @property initial value resolves against the document's base.
    if (reference.initial_value && resource.document_base) {
      QueueResolvedAt({reference.url, reference.encoding}, *resource.document_base, resource);
    }
  }
  for (const VarUse& use : references.var_uses) AddVarUse(use, resource);
}

void Crawl::AddCustomPropertyUrl(const std::string& name, const CustomUrl& url) {
  custom_urls_.AddUrl(name, url, [this](const CustomUrl& u, const VarBase& at) { QueueResolvedAt(u, at); });
}

void Crawl::AddVarUse(const VarUse& use, const Resource& from) {
  custom_urls_.AddUse(use.name, use.base.Href(), VarBase{use.base, &from},
                      [this](const CustomUrl& u, const VarBase& at) { QueueResolvedAt(u, at); });
}

void Crawl::QueueResolvedAt(const CustomUrl& url, const VarBase& at) { QueueResolvedAt(url, at.base, *at.from); }

void Crawl::QueueResolvedAt(const CustomUrl& url, const url::Url& base, const Resource& from) {
  // Every pair of a url and a base is a parse; a hostile page must not make
  // that quadratic without bound.
  if (++custom_pairs_ > kMaxCustomPropertyPairs) return;
  Queue(FoundReference{url.text, base, Role::kOther, fetch::Accept::kImage, "", false, url.encoding}, from);
}

}  // namespace webcrate::capture
