// The URL parser: whatever parses serializes to ASCII that parses back to
// the same serialization, with or without a base. The input is
// "base LF address", or just an address when there is no LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "capture/url/Url.h"

namespace {

using webcrate::url::Url;

[[noreturn]] void Fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

void CheckStable(const Url& url) {
  const std::string href = url.Href();
  for (unsigned char c : href) {
    if (c < 0x20 || c > 0x7e) Fail("href is not printable ASCII", href, "");
  }
  std::optional<Url> again = Url::Parse(href);
  if (!again) Fail("href does not parse", href, "");
  if (again->Href() != href) Fail("href is not stable", href, again->Href());
  const std::string shown = url.HrefWithoutCredentials();
  std::optional<Url> bare = Url::Parse(shown);
  if (!bare || bare->HasCredentials() || bare->Href() != shown) Fail("credentials not removed", href, shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<Url> url = Url::Parse(text)) CheckStable(*url);

  size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return 0;
  std::optional<Url> base = Url::Parse(text.substr(0, lf));
  if (!base) return 0;
  std::optional<Url> url = Url::Parse(text.substr(lf + 1), &*base);
  if (!url) return 0;
  CheckStable(*url);
  // An absolute serialization means the same against any base.
  std::optional<Url> against = Url::Parse(url->Href(), &*base);
  if (!against || against->Href() != url->Href()) Fail("href depends on the base", url->Href(),
                                                       against ? against->Href() : "(none)");
  return 0;
}
