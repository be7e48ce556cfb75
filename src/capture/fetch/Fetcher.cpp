#include "capture/fetch/Fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>

#include "capture/fetch/ProxyEndpoints.h"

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

// `url` without user name and password, for messages.
std::string WithoutCredentials(const char* url) {
  std::string shown = url ? url : "";
  if (CURLU* parsed = curl_url()) {
    char* out = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, shown.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &out, 0) == CURLUE_OK && out) {
      shown = out;
    }
    curl_free(out);
    curl_url_cleanup(parsed);
  }
  return shown;
}

}  // namespace

// Bytes held by all bodies of one fetcher, in flight and returned.
struct ByteBudget {
  size_t used = 0;
  size_t limit = 0;
};

struct Transfer {
  uint64_t id = 0;
  std::chrono::steady_clock::duration stall_timeout{};
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t received = 0;
  bool started = false;
  bool stalled = false;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  size_t max_bytes = 0;
  bool too_large = false;
  bool over_total = false;
  ByteBudget* budget = nullptr;  // shared by every transfer of the fetcher
  bool reserved = false;
  std::optional<AddressSpace> lowest_allowed;  // nullopt until the first hop sets it
  const ProxyEndpoints* proxies = nullptr;
  std::string refused;   // why a hop was refused, "" when none was
  std::string password;  // only to keep it out of messages
  char error[CURL_ERROR_SIZE] = {};
  Response response;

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
    char* url = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
    std::optional<AddressSpace> space;
    std::string reached = primary_ip ? primary_ip : "";
    if (reached.empty()) {
      space = AddressSpace::kLoopback;  // a local file
    } else if (t->proxies->Contains(reached, primary_port)) {
      // The proxy connects on our behalf: judge the host as it will see
      // it. A numeric host or localhost is judged; a name it resolves for
      // itself cannot be, and counts as public.
      char* host = nullptr;
      CURLU* parsed = curl_url();
      if (parsed && url && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
          curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
        reached = host;
        space = SpaceOfHostName(reached).value_or(AddressSpace::kPublic);
      }
      curl_free(host);
      curl_url_cleanup(parsed);
      if (!space) space = AddressSpace::kLoopback;  // no host to judge: refuse what can be
    } else {
      // libcurl reports a numeric address; anything else is refused.
      space = SpaceOfAddress(reached).value_or(AddressSpace::kLoopback);
    }
    if (!t->lowest_allowed) t->lowest_allowed = space;
    if (*space < *t->lowest_allowed) {
      t->refused = WithoutCredentials(url) + " reached " + reached + ", a " + SpaceName(*space) +
                   " address; only " +
                   (*t->lowest_allowed == AddressSpace::kPublic ? "public" : "local and public") +
                   " addresses are allowed";
      return CURL_PREREQFUNC_ABORT;
    }
    t->response.space = *space;
    return CURL_PREREQFUNC_OK;
  }

  FetchOptions options;
  ProxyEndpoints proxies;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  std::string system_ca_path;
  uint64_t next_id = 1;
  std::map<CURL*, std::unique_ptr<Transfer>> transfers;
  ByteBudget budget;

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
    body.append(data, n);
    t->budget->used += n;
    return n;
  }
};

Fetcher::Fetcher(const FetchOptions& options) : state_(std::make_unique<State>()) {
  state_->options = options;
  if (options.user_agent.empty()) {
    state_->options.user_agent = "Mozilla/5.0 (X11; Linux x86_64) webcrate/" WEBCRATE_VERSION;
  }
  state_->budget.limit = options.max_total_bytes;
  state_->proxies = ProxyEndpoints::FromEnvironment();
  state_->multi = curl_multi_init();
  state_->share = curl_share_init();
  if (!state_->multi || !state_->share) throw std::bad_alloc();
  curl_multi_setopt(state_->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.max_connections_per_host);
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, options.max_connections_total);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (!options.extra_ca_bundle.empty()) {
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

size_t Fetcher::Active() const { return state_->transfers.size(); }

uint64_t Fetcher::Start(const Request& request) {
  auto t = std::make_unique<Transfer>();
  t->id = state_->next_id++;
  t->max_bytes = request.max_bytes;
  t->budget = &state_->budget;
  t->lowest_allowed = request.lowest_allowed;
  t->proxies = &state_->proxies;
  t->response.id = t->id;
  t->easy = curl_easy_init();
  if (!t->easy) throw std::bad_alloc();
  CURL* e = t->easy;
  const FetchOptions& o = state_->options;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, request.allow_file ? "http,https,file" : "http,https");
  // Redirects never lead to a local file or another scheme.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, o.max_redirects);
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, o.user_agent.c_str());
  if (!request.referer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, request.referer.c_str());
  t->headers = curl_slist_append(nullptr, AcceptHeader(request.accept));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  t->stall_timeout = o.stall_timeout;
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &State::OnConnected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  curl_easy_setopt(e, CURLOPT_SHARE, state_->share);
  curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookies in memory only
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (!o.extra_ca_bundle.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, o.extra_ca_bundle.c_str());
    if (!state_->system_ca_path.empty())
      curl_easy_setopt(e, CURLOPT_CAPATH, state_->system_ca_path.c_str());
  }
  t->password = request.password;
  uint64_t id = t->id;
  if (curl_multi_add_handle(state_->multi, e) != CURLM_OK) throw std::bad_alloc();
  state_->transfers.emplace(e, std::move(t));
  return id;
}

std::vector<Response> Fetcher::Wait(std::chrono::steady_clock::time_point deadline) { return Wait(deadline, -1); }

std::vector<Response> Fetcher::Wait(std::chrono::steady_clock::time_point deadline, int readable_fd) {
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
      char* final_url = nullptr;
      if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url)
        r.final_url = final_url;
      char* type = nullptr;
      if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.content_type = type;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
      for (curl_header* h = nullptr; (h = curl_easy_nextheader(e, CURLH_HEADER, -1, h));) {
        r.headers.emplace_back(h->name, h->value);
      }
      if (code == CURLE_OK && r.status >= 400) {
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
      done.push_back(std::move(r));
      state_->transfers.erase(it);
    }
    if (!done.empty() || (state_->transfers.empty() && readable_fd < 0)) return done;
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

}  // namespace webcrate::fetch
