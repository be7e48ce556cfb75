#include "capture/Capture.h"

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "Failure.h"
#include "capture/ArchiveEdits.h"
#include "capture/MediaType.h"
#include "capture/TextDecode.h"
#include "capture/css/CssReferences.h"
#include "capture/fetch/Fetcher.h"
#include "capture/html/ContentType.h"
#include "capture/html/HtmlScanner.h"
#include "capture/url/Url.h"

#ifndef WEBCRATE_VERSION
#define WEBCRATE_VERSION "0"
#endif

namespace webcrate::capture {
namespace {

using Clock = std::chrono::steady_clock;

// How a resource was first referenced; decides how it is read. A frame is
// any nested document: iframe, frame, object or embed.
enum class Role { kPage, kFrame, kStylesheet, kOther };

struct Resource {
  url::Url url;  // as referenced, without fragment; may carry credentials
  std::string key;
  Role role = Role::kOther;
  int depth = 0;  // frame depth for documents, import depth for stylesheets
  std::vector<std::string> locations;  // each distinct reference, without credentials
  bool finished = false;
  bool ok = false;
  std::optional<url::Url> final_url;
  std::string media_type;
  std::string charset;
  std::string body;
  std::optional<html::Document> document;  // for pages and frames that are HTML
  std::optional<url::Url> base;             // what a document's references resolve against
};

// What a person may see of an address that did not even parse: nothing
// between the scheme and an '@' in the authority.
std::string ShownAddress(const std::string& address) {
  size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return address;
  size_t authority = scheme_end + 3;
  size_t end = address.find_first_of("/?#", authority);
  size_t at = address.rfind('@', end == std::string::npos ? address.size() : end);
  if (at == std::string::npos || at < authority) return address;
  return address.substr(0, authority) + "***" + address.substr(at);
}

fetch::Accept AcceptFor(Role role, html::ReferenceKind kind) {
  if (role == Role::kPage || role == Role::kFrame) return fetch::Accept::kDocument;
  if (role == Role::kStylesheet) return fetch::Accept::kStylesheet;
  switch (kind) {
    case html::ReferenceKind::kScript: return fetch::Accept::kScript;
    case html::ReferenceKind::kFont: return fetch::Accept::kFont;
    case html::ReferenceKind::kImage:
    case html::ReferenceKind::kIcon:
    case html::ReferenceKind::kSvgUse: return fetch::Accept::kImage;
    default: return fetch::Accept::kAny;
  }
}

class Capture {
 public:
  explicit Capture(const CaptureOptions& options)
      : options_(options), fetcher_(FetchOptionsFrom(options)) {}

  CapturedPage Run(const std::string& address) {
    url::Url root = ParseRootAddress(address);
    deadline_ = Clock::now() + options_.limits.capture_deadline;
    root.SetFragment(std::nullopt);
    Resource& page = Add(root, Role::kPage, 0);
    StartFetch(page, "", html::ReferenceKind::kFrame);

    while (fetcher_.Active() > 0 && Clock::now() < deadline_) {
      for (fetch::Response& response : fetcher_.Wait(deadline_)) OnResponse(std::move(response));
    }
    if (!page.finished) {
      throw Failure(FailureNumber::kCannotFetch, page.url.HrefWithoutCredentials(),
                    "no complete answer within " +
                        std::to_string(options_.limits.capture_deadline.count() / 1000) + " seconds");
    }
    return Assemble();
  }

 private:
  static fetch::FetchOptions FetchOptionsFrom(const CaptureOptions& options) {
    fetch::FetchOptions f;
    f.connect_timeout = options.limits.connect_timeout;
    f.stall_timeout = options.limits.stall_timeout;
    f.max_redirects = options.limits.max_redirects;
    f.max_connections_per_host = options.limits.max_connections_per_host;
    f.max_connections_total = options.limits.max_connections_total;
    f.max_total_bytes = options.limits.max_archive_bytes;
    f.user_agent = options.user_agent.empty()
                       ? "Mozilla/5.0 (X11; Linux x86_64) webcrate/" WEBCRATE_VERSION
                       : options.user_agent;
    f.extra_ca_bundle = options.extra_ca_bundle;
    return f;
  }

  static url::Url ParseRootAddress(const std::string& address) {
    if (address.empty()) {
      throw Failure(FailureNumber::kInvalidAddress, "NavigateURL",
                    "the address is empty; give a full address such as http://example.org/");
    }
    std::optional<url::Url> parsed = url::Url::Parse(address);
    if (!parsed) {
      throw Failure(FailureNumber::kInvalidAddress, ShownAddress(address),
                    "not a valid address; include the http:// or https:// prefix");
    }
    const std::string& scheme = parsed->Scheme();
    if (scheme != "http" && scheme != "https" && scheme != "file") {
      throw Failure(FailureNumber::kUnsupportedScheme, parsed->HrefWithoutCredentials(),
                    "webcrate saves http, https and file addresses only");
    }
    return *parsed;
  }

  Resource& Add(const url::Url& target, Role role, int depth) {
    auto resource = std::make_unique<Resource>();
    resource->url = target;
    resource->key = target.Href();
    resource->role = role;
    resource->depth = depth;
    by_key_[resource->key] = resources_.size();
    resources_.push_back(std::move(resource));
    return *resources_.back();
  }

  void StartFetch(Resource& resource, const std::string& referer, html::ReferenceKind kind) {
    fetch::Request request;
    request.url = resource.key;
    request.referer = referer;
    request.accept = AcceptFor(resource.role, kind);
    request.allow_file = resource.url.Scheme() == "file";
    request.max_bytes = options_.limits.max_resource_bytes;
    // Address spaces: the address the user gave is trusted (its redirects
    // may go no more local than its first hop); everything else the page
    // pulls may reach only the page's space or a more public one.
    request.lowest_allowed = resource.role == Role::kPage ? std::nullopt : std::optional(page_space_);
    uint64_t id = fetcher_.Start(request);
    by_transfer_[id] = by_key_[resource.key];
  }

  // Queues `reference` as found in `from`, resolved against `base`.
  void Reference(const std::string& reference, const url::Url& base, const Resource& from,
                 Role role, html::ReferenceKind kind) {
    std::optional<url::Url> target = url::Url::Parse(reference, &base);
    if (!target) return;
    const std::string& scheme = target->Scheme();
    // data: stays inline; javascript:, about:, mailto:, blob: and the rest
    // are never fetched. Only a local page may pull local files.
    bool local = scheme == "file";
    if (scheme != "http" && scheme != "https" && !local) return;
    if (local && from.url.Scheme() != "file") return;

    std::string location = target->HrefWithoutCredentials();
    url::Url fetched = *target;
    fetched.SetFragment(std::nullopt);
    int depth = from.depth + 1;
    if (role == Role::kFrame && depth > options_.limits.max_frame_depth) return;
    if (role == Role::kStylesheet) {
      depth = from.role == Role::kStylesheet ? from.depth + 1 : 1;
      if (depth > options_.limits.max_import_depth) return;
    }

    auto found = by_key_.find(fetched.Href());
    if (found != by_key_.end()) {
      Resource& existing = *resources_[found->second];
      AddLocation(existing, location);
      // First met as a plain resource, now as something to read further.
      if (existing.role == Role::kOther && role != Role::kOther) {
        existing.role = role;
        existing.depth = depth;
        if (existing.ok) Read(existing);
      }
      return;
    }
    if (resources_.size() >= options_.limits.max_resources) return;
    Resource& resource = Add(fetched, role, depth);
    AddLocation(resource, location);
    StartFetch(resource, from.final_url ? from.final_url->HrefWithoutCredentials() : "", kind);
  }

  // Each distinct reference becomes a part, so the count of parts is
  // bounded like the count of fetches.
  void AddLocation(Resource& resource, const std::string& location) {
    if (locations_.size() >= options_.limits.max_resources) return;
    if (locations_.insert(location).second) resource.locations.push_back(location);
  }

  void OnResponse(fetch::Response response) {
    auto found = by_transfer_.find(response.id);
    if (found == by_transfer_.end()) return;
    Resource& resource = *resources_[found->second];
    by_transfer_.erase(found);
    resource.finished = true;
    if (resource.role == Role::kPage && response.outcome != fetch::Outcome::kOk) FailPage(resource, response);
    if (response.outcome != fetch::Outcome::kOk) return;
    resource.ok = true;
    if (resource.role == Role::kPage) page_space_ = response.space;  // before its references are queued
    resource.final_url = url::Url::Parse(response.final_url);
    if (!resource.final_url) resource.final_url = resource.url;
    resource.body = std::move(response.body);
    resource.media_type = html::MimeTypeOf(response.content_type);
    resource.charset = html::CharsetFromContentType(response.content_type);
    if (resource.media_type.empty()) resource.media_type = MediaTypeFromExtension(resource.final_url->Pathname());
    if (resource.media_type.empty()) resource.media_type = SniffMediaType(resource.body);
    if (resource.media_type.empty()) resource.media_type = "application/octet-stream";

    Read(resource);
  }

  // Finds the references of a document or stylesheet that has arrived.
  void Read(Resource& resource) {
    bool document = resource.role == Role::kPage || resource.role == Role::kFrame;
    if (document && IsDocumentType(resource.media_type)) {
      ScanHtml(resource);
    } else if (resource.role == Role::kStylesheet) {
      ScanCss(resource);
    }
  }

  [[noreturn]] void FailPage(const Resource& page, const fetch::Response& response) {
    std::string subject = page.url.HrefWithoutCredentials();
    switch (response.outcome) {
      case fetch::Outcome::kHttpStatus:
        throw Failure(FailureNumber::kHttpStatus, subject, response.error);
      case fetch::Outcome::kTooLarge:
        throw Failure(FailureNumber::kPageTooLarge, subject, response.error);
      case fetch::Outcome::kRefused:  // only a redirect can be: the first hop is trusted
        throw Failure(FailureNumber::kCannotFetch, subject,
                      "redirected into the local network; " + response.error);
      case fetch::Outcome::kBlocked:
        throw Failure(FailureNumber::kCannotFetch, subject,
                      response.error + " (webcrate follows redirects to http and https only)");
      default:
        throw Failure(FailureNumber::kCannotFetch, subject, response.error);
    }
  }

  void ScanHtml(Resource& resource) {
    resource.document = html::ScanDocument(resource.body);
    const html::Document& doc = *resource.document;
    if (resource.charset.empty() && IsHtmlType(resource.media_type)) resource.charset = doc.declared_charset;
    url::Url base = *resource.final_url;
    if (doc.base_href) {
      if (auto parsed = url::Url::Parse(*doc.base_href, &base)) base = *parsed;
    }
    resource.base = base;
    for (const html::Reference& ref : doc.references) {
      Role role = ref.kind == html::ReferenceKind::kFrame || ref.kind == html::ReferenceKind::kObject
                      ? Role::kFrame
                  : ref.kind == html::ReferenceKind::kStylesheet ? Role::kStylesheet
                                                               : Role::kOther;
      Reference(ref.url, base, resource, role, ref.kind);
    }
  }

  void ScanCss(Resource& resource) {
    const url::Url& base = *resource.final_url;
    for (const css::Reference& ref : css::FindReferences(resource.body)) {
      bool import = ref.kind == css::ReferenceKind::kImport;
      Reference(ref.url, base, resource, import ? Role::kStylesheet : Role::kOther,
                ref.kind == css::ReferenceKind::kFontFace ? html::ReferenceKind::kFont
                                                          : html::ReferenceKind::kImage);
    }
  }

  std::string Title(const Resource& page) const {
    if (!page.document) return "";
    if (IsUtf8Label(page.charset)) return page.document->title;
    // Decoded only as far as the scanner reads.
    std::string_view scanned = std::string_view(page.body).substr(0, html::kMaxScannedBytes);
    if (auto decoded = ToUtf8(scanned, page.charset)) return html::ScanDocument(*decoded).title;
    return page.document->title;
  }

  CapturedPage Assemble() {
    CapturedPage out;
    Resource& page = *resources_.front();
    out.header.snapshot_location = page.final_url->HrefWithoutCredentials();
    out.header.subject = Title(page);
    out.header.date = std::time(nullptr);
    // Edit every body first: a document's edits may read other resources.
    std::map<std::string, std::string_view> sprites;
    for (auto& owned : resources_) {
      if (owned->ok && owned->media_type == "image/svg+xml") sprites.emplace(owned->key, owned->body);
    }
    size_t copies_bytes = 0;
    std::vector<std::optional<std::string>> edited;
    for (auto& owned : resources_) edited.push_back(owned->ok ? EditedBody(*owned, sprites) : std::nullopt);
    sprites.clear();
    for (size_t r = 0; r < resources_.size(); ++r) {
      Resource& resource = *resources_[r];
      if (!resource.ok) continue;
      std::string body = edited[r] ? std::move(*edited[r]) : std::move(resource.body);
      std::vector<std::string> locations = resource.locations;
      if (resource.role == Role::kPage) {
        // The page lives at its final address; a frame may also name it.
        std::erase(locations, out.header.snapshot_location);
        locations.insert(locations.begin(), out.header.snapshot_location);
      }
      for (size_t i = 0; i < locations.size(); ++i) {
        // Copies under further fragments count against the archive limit too.
        if (i > 0 && copies_bytes + body.size() > options_.limits.max_archive_bytes) break;
        if (i > 0) copies_bytes += body.size();
        mhtml::Part part;
        part.content_type = resource.media_type;
        part.charset = resource.charset;
        part.location = locations[i];
        // The same bytes may be referenced under several fragments.
        part.body = i + 1 < locations.size() ? body : std::move(body);
        out.parts.push_back(std::move(part));
      }
      std::string().swap(resource.body);
    }
    return out;
  }

  // The body as archived when it differs from the fetched one: only
  // documents and redirected stylesheets are edited.
  static std::optional<std::string> EditedBody(const Resource& resource,
                                const std::map<std::string, std::string_view>& sprites) {
    bool redirected = resource.final_url->HrefWithoutCredentials() !=
                      resource.url.HrefWithoutCredentials();
    if (resource.document) {
      return EditDocument(resource.body, *resource.document, *resource.final_url, *resource.base,
                          resource.role == Role::kFrame && redirected && IsHtmlType(resource.media_type),
                          sprites);
    }
    if (resource.role == Role::kStylesheet && redirected) {
      return EditRedirectedStylesheet(resource.body, *resource.final_url);
    }
    return std::nullopt;
  }

  CaptureOptions options_;
  fetch::Fetcher fetcher_;
  Clock::time_point deadline_;
  // Of the address the page's connection reached: the most local space its
  // resources may come from.
  fetch::AddressSpace page_space_ = fetch::AddressSpace::kPublic;
  std::vector<std::unique_ptr<Resource>> resources_;  // in the order found; the page first
  std::map<std::string, size_t> by_key_;
  std::map<uint64_t, size_t> by_transfer_;
  std::set<std::string> locations_;  // every reference given a part
};

}  // namespace

CapturedPage CapturePage(const std::string& address, const CaptureOptions& options) {
  return Capture(options).Run(address);
}

}  // namespace webcrate::capture
