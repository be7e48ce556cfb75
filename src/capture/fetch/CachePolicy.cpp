#include "capture/fetch/CachePolicy.h"

#include <algorithm>
#include <string_view>

#include "capture/fetch/HttpDate.h"
#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

using Headers = HeaderFields;

// The largest delta-seconds a cache has to represent (RFC 9111 1.2.2);
// larger values, and sums past it, are taken as this.
constexpr int64_t kMaxDelta = int64_t{1} << 31;
// A file last changed years ago would otherwise stay fresh for months; a
// week is Firefox's cap (Chromium has none), long enough for a run.
constexpr int64_t kMaxHeuristicLifetime = 7 * 24 * 3600;

const std::string* First(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (text::EqualsIgnoringCase(key, name)) return &value;
  }
  return nullptr;
}

void AddMember(std::string_view member, std::vector<std::string_view>& members) {
  member = text::Trim(member);
  if (!member.empty()) members.push_back(member);
}

// The members of every `name` field, in order: a list field sent as
// several lines is one list (RFC 9110 5.3). Commas inside quotes stay.
std::vector<std::string_view> Members(const Headers& headers, std::string_view name) {
  std::vector<std::string_view> members;
  for (const auto& [key, value] : headers) {
    if (!text::EqualsIgnoringCase(key, name)) continue;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
      if (quoted && value[i] == '\\') {
        ++i;  // the escaped character, whatever it is
      } else if (value[i] == '"') {
        quoted = !quoted;
      } else if (value[i] == ',' && !quoted) {
        AddMember(std::string_view(value).substr(start, i - start), members);
        start = i + 1;
      }
    }
    AddMember(std::string_view(value).substr(start), members);
  }
  return members;
}

// 1*DIGIT, capped at kMaxDelta; nullopt for anything else.
std::optional<int64_t> DeltaSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!text::IsAsciiDigit(c)) return std::nullopt;
    value = std::min(kMaxDelta, value * 10 + (c - '0'));
  }
  return value;
}

// A quoted-string's content with its escapes undone; `text` as it is when
// not quoted.
std::string Unquoted(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

struct CacheControl {
  bool no_store = false;
  bool no_cache = false;
  bool is_public = false;
  bool has_max_age = false;
  std::optional<int64_t> max_age;  // nullopt with has_max_age: malformed, so stale
};

CacheControl ReadCacheControl(const Headers& headers) {
  CacheControl control;
  for (std::string_view member : Members(headers, "cache-control")) {
    const size_t equals = member.find('=');
    const std::string_view name = text::Trim(member.substr(0, equals));
    const std::string argument =
        equals == std::string_view::npos ? "" : Unquoted(text::Trim(member.substr(equals + 1)));
    if (text::EqualsIgnoringCase(name, "no-store")) control.no_store = true;
    // no-cache="field" is taken as plain no-cache: the stricter reading.
    if (text::EqualsIgnoringCase(name, "no-cache")) control.no_cache = true;
    if (text::EqualsIgnoringCase(name, "public")) control.is_public = true;
    if (text::EqualsIgnoringCase(name, "max-age") && !control.has_max_age) {
      control.has_max_age = true;
      control.max_age = DeltaSeconds(argument);
    }
  }
  return control;
}

bool PragmaNoCache(const Headers& headers) {
  for (std::string_view member : Members(headers, "pragma")) {
    if (text::EqualsIgnoringCase(member, "no-cache")) return true;
  }
  return false;
}

// Statuses a cache may give a freshness of its own (RFC 9110 15.1); 206 is
// left out, as only whole bodies are kept.
bool IsHeuristicallyCacheable(long status) {
  constexpr long kStatuses[] = {200, 203, 204, 300, 301, 308, 404, 405, 410, 414, 501};
  return std::find(std::begin(kStatuses), std::end(kStatuses), status) != std::end(kStatuses);
}

// Statuses whose meaning a cache knows: those above, and the temporary
// redirects, which are fresh only for a freshness given or when public.
bool IsUnderstood(long status) {
  return IsHeuristicallyCacheable(status) || status == 302 || status == 303 || status == 307;
}

// The store keys by address alone, so it may only keep a response that is
// the same whatever else the request carries. The fetcher's Accept-Encoding
// never changes and the body is kept decoded.
bool VariesOnlyByEncoding(const Headers& headers) {
  for (std::string_view member : Members(headers, "vary")) {
    if (!text::EqualsIgnoringCase(member, "accept-encoding")) return false;
  }
  return true;
}

std::optional<int64_t> DateField(const Headers& headers, std::string_view name, int64_t now) {
  const std::string* value = First(headers, name);
  return value ? ParseHttpDate(*value, now) : std::nullopt;
}

// How long the response is fresh from its Date (RFC 9111 4.2.1, 4.2.2).
int64_t FreshnessLifetime(long status, const Headers& headers, const CacheControl& control, int64_t date,
                          int64_t response_time) {
  if (control.has_max_age) return control.max_age.value_or(0);
  if (const std::string* expires = First(headers, "expires")) {
    std::optional<int64_t> at = ParseHttpDate(*expires, response_time);
    return at ? std::max<int64_t>(0, *at - date) : 0;
  }
  if (!IsHeuristicallyCacheable(status) && !control.is_public) return 0;
  std::optional<int64_t> modified = DateField(headers, "last-modified", response_time);
  if (!modified || *modified >= date) return 0;
  return std::min(kMaxHeuristicLifetime, (date - *modified) / 10);
}

// The response's age when it came (RFC 9111 4.2.3): the larger of what its
// Date and its Age say, the time it took to come added to the latter.
int64_t InitialAge(const Headers& headers, int64_t date, int64_t request_time, int64_t response_time) {
  const int64_t apparent_age = std::max<int64_t>(0, response_time - date);
  int64_t age_value = 0;
  if (const std::string* age = First(headers, "age")) {
    // A list where one value belongs: its first member counts.
    std::string_view first = std::string_view(*age).substr(0, age->find(','));
    age_value = DeltaSeconds(text::Trim(first)).value_or(0);
  }
  const int64_t response_delay = std::max<int64_t>(0, response_time - request_time);
  return std::max(apparent_age, std::min(kMaxDelta, age_value + response_delay));
}

std::string Validator(const Headers& headers, std::string_view name) {
  const std::string* value = First(headers, name);
  return value ? std::string(text::Trim(*value)) : "";
}

// Weak comparison (RFC 9110 8.8.3.2): a 304 may say W/"x" of our "x".
bool SameEntityTag(std::string_view a, std::string_view b) {
  a = text::Trim(a);
  b = text::Trim(b);
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return a == b;
}

// Fields a 304 does not update (RFC 9111 3.1, 3.2): those of one
// connection, and those describing the body as it came, which is kept
// decoded and whose type was read from the first answer.
bool KeptFromStored(std::string_view name, const Headers& not_modified) {
  constexpr std::string_view kKept[] = {"connection",     "keep-alive",        "proxy-connection",
                                        "te",             "transfer-encoding", "upgrade",
                                        "content-length", "content-encoding",  "content-type",
                                        "content-range"};
  for (std::string_view kept : kKept) {
    if (text::EqualsIgnoringCase(name, kept)) return true;
  }
  for (std::string_view option : Members(not_modified, "connection")) {
    if (text::EqualsIgnoringCase(option, name)) return true;
  }
  return false;
}

bool ReplacedInStored(std::string_view name, const Headers& not_modified) {
  if (text::EqualsIgnoringCase(name, "date") || text::EqualsIgnoringCase(name, "age")) return true;
  return First(not_modified, name) && !KeptFromStored(name, not_modified);
}

}  // namespace

Freshness JudgeResponse(long status, const Headers& headers, int64_t response_time) {
  return JudgeResponse(status, headers, response_time, response_time);
}

Freshness JudgeResponse(long status, const Headers& headers, int64_t request_time, int64_t response_time) {
  const CacheControl control = ReadCacheControl(headers);
  if (!IsUnderstood(status) || control.no_store || !VariesOnlyByEncoding(headers)) return {};
  Freshness freshness;
  freshness.storable = true;
  freshness.etag = Validator(headers, "etag");
  if (DateField(headers, "last-modified", response_time)) {
    freshness.last_modified = Validator(headers, "last-modified");
  }
  // A Pragma: no-cache from an HTTP/1.0 server is honoured as browsers do.
  freshness.revalidate_always = control.no_cache || PragmaNoCache(headers);
  if (freshness.revalidate_always) return freshness;
  // Without a Date the time it came stands for it (RFC 9110 6.6.1).
  const int64_t date = DateField(headers, "date", response_time).value_or(response_time);
  const int64_t lifetime = FreshnessLifetime(status, headers, control, date, response_time);
  freshness.lifetime = std::max<int64_t>(0, lifetime - InitialAge(headers, date, request_time, response_time));
  return freshness;
}

std::vector<std::string> ValidatorHeaders(const Freshness& freshness) {
  std::vector<std::string> lines;
  if (!freshness.etag.empty()) lines.push_back("If-None-Match: " + freshness.etag);
  if (!freshness.last_modified.empty()) lines.push_back("If-Modified-Since: " + freshness.last_modified);
  return lines;
}

std::optional<int64_t> RetryAfterSeconds(const Headers& headers, int64_t now) {
  const std::string* value = First(headers, "retry-after");
  if (!value) return std::nullopt;
  const std::string_view text = text::Trim(*value);
  if (std::optional<int64_t> seconds = DeltaSeconds(text)) return seconds;
  std::optional<int64_t> at = ParseHttpDate(text, now);
  if (!at) return std::nullopt;
  return std::max<int64_t>(0, *at - now);
}

bool SameRepresentation(const Headers& stored, const Headers& not_modified) {
  const std::string* stored_tag = First(stored, "etag");
  const std::string* new_tag = First(not_modified, "etag");
  if (stored_tag && new_tag) return SameEntityTag(*stored_tag, *new_tag);
  const std::string* stored_date = First(stored, "last-modified");
  const std::string* new_date = First(not_modified, "last-modified");
  if (stored_date && new_date) return text::Trim(*stored_date) == text::Trim(*new_date);
  return true;
}

Headers UpdatedHeaders(const Headers& stored, const Headers& not_modified) {
  Headers headers;
  for (const auto& field : stored) {
    if (!ReplacedInStored(field.first, not_modified)) headers.push_back(field);
  }
  for (const auto& field : not_modified) {
    if (!KeptFromStored(field.first, not_modified)) headers.push_back(field);
  }
  return headers;
}

}  // namespace webcrate::fetch
