#include "capture/fetch/Fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <utility>

#include "capture/fetch/ProxyEndpoints.h"
#include "capture/fetch/Redirect.h"
#include "capture/fetch/SharedCache.h"
#include "capture/text/Ascii.h"
#include "capture/text/ReleasedPages.h"
#include "capture/url/Url.h"

#ifndef WEBCRATE_VERSION
#define WEBCRATE_VERSION "0"
#endif

namespace webcrate::fetch {
namespace {

const char* AcceptHeader(Accept accept) {
  switch (accept) {
    case Accept::kDocument:
      return "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,"
             "image/webp,*/*;q=0.8";
    case Accept::kStylesheet: return "Accept: text/css,*/*;q=0.1";
    case Accept::kScript: return "Accept: */*";
    case Accept::kImage: return "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";
    case Accept::kFont: return "Accept: font/woff2,font/woff,font/ttf,*/*;q=0.5";
    case Accept::kAny: return "Accept: */*";
  }
  return "Accept: */*";
}

// Removes a password from text meant for a person.
std::string Scrub(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

// The request target, as the URL serializes it: libcurl would re-serialize
// the URL first and drop an empty query ("/x/?" sent as "/x/"), so the
// server would answer for another address than the one archived.
std::string OriginForm(const url::Url& url) {
  std::string target = url.Pathname();
  if (url.Query()) target += "?" + *url.Query();
  return target;
}

// What a proxy is asked for: the whole address, without credentials.
std::string AbsoluteForm(const url::Url& url) {
  url::Url shown = url;
  shown.ClearCredentials();
  shown.SetFragment(std::nullopt);
  return shown.Href();
}

// Transfers in flight to one origin at most. Over HTTP/2 they share one
// connection, and a server takes at least 100 streams at once (RFC 9113
// recommends no fewer); past its limit libcurl would open more
// connections, where a browser waits for the one it has. Over HTTP/1.1
// only the connections per host run at once anyway.
constexpr size_t kMostPerOrigin = 100;

// Scheme, host and port: the transfers that may share a connection.
std::string OriginKey(const std::optional<url::Url>& url, const std::string& fallback) {
  if (!url || !url->Host()) return fallback;
  return url->Scheme() + "://" + *url->Host() + ":" + std::to_string(url->Port().value_or(0));
}

}  // namespace

// Bytes held by all bodies of one fetcher, in flight and returned.
struct ByteBudget {
  size_t used = 0;
  size_t limit = 0;
  bool progressed = false;  // a progressive transfer received body bytes
};

struct Transfer {
  uint64_t id = 0;
  std::chrono::steady_clock::duration stall_timeout{};
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t received = 0;
  bool started = false;
  bool stalled = false;
  CURL* easy = nullptr;
  std::vector<std::string> header_lines;  // every hop's, but for the Cookie line
  curl_slist* headers = nullptr;          // the hop's: header_lines and its cookies
  size_t max_bytes = 0;
  bool too_large = false;
  bool over_total = false;
  ByteBudget* budget = nullptr;  // shared by every transfer of the fetcher
  bool reserved = false;
  bool progressive = false;
  bool keep_headers = false;
  CookieSite cookie_site;
  // The browser's Cookie header, for the first hop only.
  std::optional<std::string> browser_cookies;
  bool browser_keeps_cookies = false;
  bool follow_redirects = true;
  std::optional<AddressSpace> lowest_allowed;  // nullopt until the first hop sets it
  const ProxyEndpoints* proxies = nullptr;
  // The hop in progress: redirects are followed here, not by libcurl, so
  // that every hop asks for exactly the address the URL parser wrote.
  // nullopt only for a URL the parser rejects, left to libcurl as given.
  std::optional<url::Url> url;
  long redirects = 0;
  std::optional<url::Url> first;  // the first hop: credentials go to its origin only
  std::string refused;   // why a hop was refused, "" when none was
  std::string password;  // only to keep it out of messages
  std::string origin;    // of its first hop, as the transfers per origin count it
  std::string cache_key;  // the address the run's cache keeps its answer under; "" for none
  std::vector<std::string> validators;  // sent to ask whether the cache's stale answer holds
  int64_t request_time = 0;
  char error[CURL_ERROR_SIZE] = {};
  Response response;

  // The hop's address for messages: never with credentials.
  std::string Shown() const { return url ? url->HrefWithoutCredentials() : Scrub(response.final_url, password); }

  // Points the handle at `url`, asking for exactly its path and query.
  void SetHop() {
    if (!url) {
      curl_easy_setopt(easy, CURLOPT_URL, response.final_url.c_str());
      return;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url->HrefWithoutFragment().c_str());
    if (url->Scheme() == "http" || url->Scheme() == "https")
      curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, OriginForm(*url).c_str());
    response.final_url = url->HrefWithoutFragment();
  }

  // The hop's header lines, its cookies among them as one line of our own
  // making: libcurl's cookie engine is never asked.
  void SetHeaders(const std::string& cookies) {
    curl_slist_free_all(headers);
    headers = nullptr;
    for (const std::string& line : header_lines) headers = curl_slist_append(headers, line.c_str());
    if (!cookies.empty()) headers = curl_slist_append(headers, ("Cookie: " + cookies).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  }

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

struct Fetcher::State {
  // A transfer that receives nothing for the stall timeout is abandoned,
  // however long it has been running; a slow but steady one goes on until
  // the capture's deadline.
  static int OnProgress(void* user, curl_off_t, curl_off_t now_received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    // The clock starts when the transfer does, not while it waits for a
    // free connection.
    if (!t->started) {
      t->started = true;
      t->last_progress = now;
    }
    if (now_received != t->received) {
      t->received = now_received;
      t->last_progress = now;
      return 0;
    }
    if (now - t->last_progress < t->stall_timeout) return 0;
    t->stalled = true;
    return 1;
  }

  // The address-space rule, judged on the address each hop's connection
  // really reached, after DNS (so a name that resolves to 127.0.0.1, or
  // answers differently on a second lookup, is caught) and before the
  // request is sent. libcurl calls this for every request it is about to
  // send: each redirect hop, and on a connection taken from the pool too.
  // CURLOPT_OPENSOCKETFUNCTION would refuse before even connecting, but it
  // runs only when a new connection is opened, so a pooled connection
  // (opened, say, by the user's own trusted page on 127.0.0.1) would be
  // reused unjudged. The price here: a refused connection is opened (TCP,
  // and the TLS handshake for https) though no request goes over it.
  static int OnConnected(void* user, char* primary_ip, char*, int primary_port, int) {
    auto* t = static_cast<Transfer*>(user);
    std::optional<AddressSpace> space;
    std::string reached = primary_ip ? primary_ip : "";
    if (reached.empty()) {
      space = AddressSpace::kLoopback;  // a local file
    } else if (t->proxies->Contains(reached, primary_port)) {
      // The proxy connects on our behalf: judge the host as it will see
      // it. A numeric host or localhost is judged; a name it resolves for
      // itself cannot be, and counts as public.
      if (t->url && t->url->Host()) {
        reached = *t->url->Host();
        space = SpaceOfHostName(reached).value_or(AddressSpace::kPublic);
        // A plain http request to a proxy names the whole address; an https
        // one goes through a tunnel and keeps the origin form.
        if (t->url->Scheme() == "http")
          curl_easy_setopt(t->easy, CURLOPT_REQUEST_TARGET, AbsoluteForm(*t->url).c_str());
      }
      if (!space) space = AddressSpace::kLoopback;  // no host to judge: refuse what can be
    } else {
      // libcurl reports a numeric address; anything else is refused.
      space = SpaceOfAddress(reached).value_or(AddressSpace::kLoopback);
    }
    if (!t->lowest_allowed) t->lowest_allowed = space;
    if (*space < *t->lowest_allowed) {
      t->refused = t->Shown() + " reached " + reached + ", a " + SpaceName(*space) +
                   " address; only " +
                   (*t->lowest_allowed == AddressSpace::kPublic ? "public" : "local and public") +
                   " addresses are allowed";
      return CURL_PREREQFUNC_ABORT;
    }
    t->response.space = *space;
    return CURL_PREREQFUNC_OK;
  }

  // Takes the next hop of a transfer whose answer was a redirect, as the
  // browser resolves it (against the hop that answered, by the URL
  // parser). Returns false when the answer stands: no redirect, or one
  // that ends the transfer with `t.response.outcome` and its error set.
  bool FollowRedirect(Transfer& t) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_header* location = nullptr;
    if (!t.follow_redirects || !IsRedirectStatus(status) || !t.url ||
        curl_easy_header(t.easy, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK || !location)
      return false;
    Response& r = t.response;
    r.status = status;
    RedirectStep step = NextHop(*t.url, location->value, t.first ? &*t.first : nullptr, ++t.redirects,
                                options.max_redirects);
    if (!step.next) {
      r.outcome = step.outcome;
      r.error = std::move(step.error);
      return false;
    }
    curl_multi_remove_handle(multi, t.easy);
    budget.used -= r.body.size();
    std::string().swap(r.body);
    t.reserved = false;
    t.started = false;
    t.received = 0;
    t.error[0] = '\0';
    t.url = std::move(step.next);
    t.SetHop();
    // The browser's Cookie header was for the first address only; the
    // next hops take the jar's, matched for each.
    t.browser_cookies.reset();
    t.SetHeaders(CookiesFor(t));
    if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) throw std::bad_alloc();
    return true;
  }

  std::string CookiesFor(const Transfer& t) const {
    if (t.browser_cookies) return *t.browser_cookies;
    return t.url ? jar.HeaderFor(*t.url, t.cookie_site, std::time(nullptr)) : "";
  }

  // What the hop's answer sets goes into the jar, judged as a browser
  // judges it; a browser's own requests leave that to the browser.
  void StoreCookies(Transfer& t) {
    if (t.browser_keeps_cookies || !t.url) return;
    const int64_t now = std::time(nullptr);
    curl_header* h = nullptr;
    if (curl_easy_header(t.easy, "Set-Cookie", 0, CURLH_HEADER, -1, &h) != CURLHE_OK) return;
    const size_t amount = h->amount;
    for (size_t i = 0; i < amount; ++i) {
      if (curl_easy_header(t.easy, "Set-Cookie", i, CURLH_HEADER, -1, &h) == CURLHE_OK)
        jar.Store(*t.url, t.cookie_site, h->value, now);
    }
  }

  FetchOptions options;
  std::string extra_ca_bundle;  // "" for none
  ProxyEndpoints proxies;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  PublicSuffixList sites;
  CookieJar jar{sites};
  std::string system_ca_path;
  uint64_t next_id = 1;
  std::map<CURL*, std::unique_ptr<Transfer>> transfers;
  // Per origin: transfers running, and those waiting their turn.
  struct Origin {
    size_t running = 0;
    std::deque<CURL*> waiting;
  };
  std::map<std::string, Origin> origins;
  std::vector<Response> answered;  // by the cache, for the next Wait
  ByteBudget budget;

  // The run's cache keeps the answer, or renews what it kept from a 304;
  // `r` becomes the stored answer then. A redirect is never kept: a
  // request that follows redirects must not be handed one.
  void Remember(const Transfer& t, Response& r) {
    const int64_t now = std::time(nullptr);
    if (!t.validators.empty() && r.status == 304) {
      if (std::optional<Response> stored = options.cache->Revalidated(t.cache_key, r, t.request_time, now)) {
        stored->id = r.id;
        r = std::move(*stored);
      }
      return;
    }
    if (r.final_url == t.cache_key && !IsRedirectStatus(r.status))
      options.cache->Store(t.cache_key, r, t.request_time, now);
  }

  // Runs the transfer now, or once its origin has room.
  void Run(Transfer& t) {
    Origin& origin = origins[t.origin];
    if (origin.running >= kMostPerOrigin) {
      origin.waiting.push_back(t.easy);
      return;
    }
    ++origin.running;
    if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) throw std::bad_alloc();
  }

  // A transfer of `key` has ended: the next one waiting there runs.
  void Ended(const std::string& key) {
    auto found = origins.find(key);
    if (found == origins.end()) return;
    Origin& origin = found->second;
    --origin.running;
    if (!origin.waiting.empty()) {
      CURL* next = origin.waiting.front();
      origin.waiting.pop_front();
      ++origin.running;
      if (curl_multi_add_handle(multi, next) != CURLM_OK) throw std::bad_alloc();
    } else if (origin.running == 0) {
      origins.erase(found);
    }
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string& body = t->response.body;
    if (body.size() + n > t->max_bytes) {
      t->too_large = true;  // also stops a small compressed body that inflates without end
      return 0;
    }
    if (t->budget->used + n > t->budget->limit) {
      t->over_total = true;
      return 0;
    }
    if (!t->reserved) {
      t->reserved = true;
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // Size once for bodies that arrive as sent; a decoded body's size is unknown.
      if (length > 0 && static_cast<size_t>(length) <= t->max_bytes) {
        curl_header* h = nullptr;
        if (curl_easy_header(t->easy, "Content-Encoding", 0, CURLH_HEADER, -1, &h) != CURLHE_OK)
          body.reserve(static_cast<size_t>(length));
      }
    }
    text::AppendGrowing(body, std::string_view(data, n));
    t->budget->used += n;
    if (t->progressive) t->budget->progressed = true;
    return n;
  }
};

Fetcher::Fetcher(const FetchOptions& options) : Fetcher(options, os::Settings{}) {}

Fetcher::Fetcher(const FetchOptions& options, const os::Settings& settings) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->extra_ca_bundle = settings.extra_ca_bundle;
  state_->options.cookies = {};  // they go into the jar, below
  if (options.user_agent.empty()) {
    state_->options.user_agent = "Mozilla/5.0 (X11; Linux x86_64) webcrate/" WEBCRATE_VERSION;
  }
  state_->budget.limit = options.max_total_bytes;
  state_->proxies = ProxyEndpoints::Of(settings.proxies);
  state_->multi = curl_multi_init();
  state_->share = curl_share_init();
  if (!state_->multi || !state_->share) throw std::bad_alloc();
  curl_multi_setopt(state_->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.max_connections_per_host);
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, options.max_connections_total);
  // Idle connections stay open for the transfers still to come: by default
  // libcurl sizes its pool by the transfers it holds and closes idle
  // connections as their number falls, as between the browser's requests
  // and the crawl that follows them.
  curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, options.max_connections_total);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  // The jar lives in memory only: the cookies are never written out.
  ReplaceCookies(options.cookies);
  if (!settings.extra_ca_bundle.empty()) {
    // The system's certificates stay trusted beside the extra bundle.
    if (CURL* probe = curl_easy_init()) {
      char* path = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path)
        state_->system_ca_path = path;
      curl_easy_cleanup(probe);
    }
  }
}

Fetcher::~Fetcher() {
  for (auto& [easy, transfer] : state_->transfers) curl_multi_remove_handle(state_->multi, easy);
  state_->transfers.clear();
  curl_multi_cleanup(state_->multi);
  curl_share_cleanup(state_->share);
}

void Fetcher::ReplaceCookies(std::vector<Cookie> cookies) { state_->jar.Replace(std::move(cookies), std::time(nullptr)); }

std::vector<Cookie> Fetcher::Cookies() const { return state_->jar.Cookies(); }

void Fetcher::SetUserAgent(const std::string& user_agent) { state_->options.user_agent = user_agent; }

size_t Fetcher::Active() const { return state_->transfers.size() + state_->answered.size(); }

uint64_t Fetcher::Start(const Request& request) {
  std::string cache_key;
  std::vector<std::string> validators;
  if (SharedCache* cache = state_->options.cache; cache && MayCache(request)) {
    SharedCache::Found found = cache->Find(request.url, std::time(nullptr));
    if (found.fresh) {
      found.fresh->id = state_->next_id++;
      state_->answered.push_back(std::move(*found.fresh));
      return state_->answered.back().id;
    }
    cache_key = request.url;
    validators = std::move(found.validators);
  }
  auto t = std::make_unique<Transfer>();
  t->id = state_->next_id++;
  t->max_bytes = request.max_bytes;
  t->budget = &state_->budget;
  t->lowest_allowed = request.lowest_allowed;
  t->progressive = request.progressive;
  t->keep_headers = request.keep_headers || !cache_key.empty();  // the cache judges by them
  t->follow_redirects = request.follow_redirects;
  t->proxies = &state_->proxies;
  t->response.id = t->id;
  t->easy = curl_easy_init();
  if (!t->easy) throw std::bad_alloc();
  CURL* e = t->easy;
  const FetchOptions& o = state_->options;
  t->response.final_url = request.url;
  t->url = url::Url::Parse(request.url);
  t->first = t->url;
  t->SetHop();
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, request.allow_file ? "http,https,file" : "http,https");
  // Redirects are followed in Wait; libcurl follows none.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, o.user_agent.c_str());
  if (!request.referer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, request.referer.c_str());
  t->header_lines.emplace_back(AcceptHeader(request.accept));
  // The request's own header lines win: libcurl would send a name twice.
  bool own_language = std::any_of(request.headers.begin(), request.headers.end(), [](const std::string& line) {
    return text::StartsWithIgnoringCase(line, "accept-language:");
  });
  if (!o.accept_language.empty() && !own_language) t->header_lines.push_back("Accept-Language: " + o.accept_language);
  for (const std::string& line : request.headers) {
    if (!text::StartsWithIgnoringCase(line, "cookie:")) t->header_lines.push_back(line);
  }
  for (const std::string& line : validators) t->header_lines.push_back(line);
  t->cache_key = std::move(cache_key);
  t->validators = std::move(validators);
  t->request_time = std::time(nullptr);
  t->cookie_site = request.cookie_site;
  t->browser_cookies = request.cookie_header;
  t->browser_keeps_cookies = request.cookie_header.has_value();
  t->SetHeaders(state_->CookiesFor(*t));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  t->stall_timeout = o.stall_timeout;
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &State::OnConnected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  curl_easy_setopt(e, CURLOPT_SHARE, state_->share);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (!state_->extra_ca_bundle.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, state_->extra_ca_bundle.c_str());
    if (!state_->system_ca_path.empty())
      curl_easy_setopt(e, CURLOPT_CAPATH, state_->system_ca_path.c_str());
  }
  t->password = request.password;
  uint64_t id = t->id;
  t->origin = OriginKey(t->url, request.url);
  Transfer& started = *t;
  state_->transfers.emplace(e, std::move(t));
  state_->Run(started);
  return id;
}

std::vector<Response> Fetcher::Wait(std::chrono::steady_clock::time_point deadline) { return Wait(deadline, -1); }

std::vector<Response> Fetcher::Wait(std::chrono::steady_clock::time_point deadline, int readable_fd) {
  if (!state_->answered.empty()) return std::exchange(state_->answered, {});
  std::vector<Response> done;
  while (true) {
    int running = 0;
    curl_multi_perform(state_->multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(state_->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* e = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = state_->transfers.find(e);
      if (it == state_->transfers.end()) continue;
      Transfer& t = *it->second;
      Response& r = t.response;
      if (code == CURLE_OK) state_->StoreCookies(t);
      if (code == CURLE_OK && state_->FollowRedirect(t)) continue;
      char* type = nullptr;
      if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.content_type = type;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
      for (curl_header* h = nullptr; t.keep_headers && (h = curl_easy_nextheader(e, CURLH_HEADER, -1, h));) {
        r.headers.emplace_back(h->name, h->value);
      }
      if (!r.error.empty()) {
        // A redirect that ends the transfer: FollowRedirect set the outcome.
      } else if (code == CURLE_OK && r.status >= 400) {
        r.outcome = Outcome::kHttpStatus;
        r.error = "the server answered with status " + std::to_string(r.status);
      } else if (code == CURLE_OK) {
        r.outcome = Outcome::kOk;
      } else {
        std::string detail = t.error[0] ? t.error : curl_easy_strerror(code);
        if (!t.refused.empty()) {
          r.outcome = Outcome::kRefused;
          detail = "refused: " + t.refused;
        } else if (t.over_total) {
          r.outcome = Outcome::kTooLarge;
          detail = "the archive would grow past " + std::to_string(t.budget->limit >> 20) + " MB";
        } else if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
          r.outcome = Outcome::kTooLarge;
          detail = "larger than " + std::to_string(t.max_bytes >> 20) + " MB";
        } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
          r.outcome = Outcome::kBlocked;
        } else if (t.stalled) {
          r.outcome = Outcome::kTimedOut;
          detail = "nothing received for " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.stall_timeout).count()) +
                   " seconds";
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
          r.outcome = Outcome::kTimedOut;
        } else {
          r.outcome = Outcome::kFailed;
        }
        r.error = Scrub(detail, t.password);
      }
      if (r.outcome != Outcome::kOk) {  // never keep a cut-short body
        state_->budget.used -= r.body.size();
        std::string().swap(r.body);
      }
      curl_multi_remove_handle(state_->multi, e);
      if (!t.cache_key.empty()) state_->Remember(t, r);
      done.push_back(std::move(r));
      const std::string origin = t.origin;
      state_->transfers.erase(it);
      state_->Ended(origin);
    }
    if (std::exchange(state_->budget.progressed, false) || !done.empty() ||
        (state_->transfers.empty() && readable_fd < 0))
      return done;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    int timeout = static_cast<int>(std::min<long long>(wait.count(), 1000));
    curl_waitfd extra{readable_fd, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(state_->multi, readable_fd < 0 ? nullptr : &extra, readable_fd < 0 ? 0 : 1,
                    std::max(timeout, 1), nullptr);
    if (readable_fd >= 0 && extra.revents != 0) return done;
  }
}

void Fetcher::Cancel(uint64_t id) {
  std::erase_if(state_->answered, [id](const Response& r) { return r.id == id; });
  auto& transfers = state_->transfers;
  auto it = std::find_if(transfers.begin(), transfers.end(), [id](const auto& entry) { return entry.second->id == id; });
  if (it == transfers.end()) return;
  Transfer& t = *it->second;
  state_->budget.used -= t.response.body.size();
  // One still waiting for its origin's turn was never added to the multi handle.
  if (auto found = state_->origins.find(t.origin); found != state_->origins.end()) {
    std::deque<CURL*>& waiting = found->second.waiting;
    if (auto queued = std::find(waiting.begin(), waiting.end(), it->first); queued != waiting.end()) {
      waiting.erase(queued);
      transfers.erase(it);
      return;
    }
  }
  curl_multi_remove_handle(state_->multi, it->first);
  const std::string origin = t.origin;
  transfers.erase(it);
  state_->Ended(origin);
}

void Fetcher::Release(size_t bytes) { state_->budget.used -= std::min(bytes, state_->budget.used); }

std::optional<Arrival> Fetcher::Arrived(uint64_t id) const {
  for (const auto& [easy, t] : state_->transfers) {
    if (t->id != id) continue;
    if (!t->progressive || t->response.body.empty()) return std::nullopt;
    // Body bytes mean this hop's headers are in; a redirect's or an
    // error's body is never the resource's.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return std::nullopt;
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    return Arrival{t->response.body, type ? std::string_view(type) : std::string_view(), t->response.final_url,
                   t->response.space};
  }
  return std::nullopt;
}

}  // namespace webcrate::fetch
