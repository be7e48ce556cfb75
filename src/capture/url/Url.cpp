/*
 * Builds the text forms of a parsed URL and passes parsing on to UrlParser. The three href
 * variants share one Serialize function and differ only in its two flags, so the rules for host,
 * port and path stay the same in each of them.
 */
#include "capture/url/Url.h"

#include "capture/url/Scheme.h"
#include "capture/url/UrlParser.h"

namespace webcrate::url {
namespace {

std::string Serialize(const Url& url, bool with_fragment, bool with_credentials) {
  std::string out = url.Scheme();
  out.push_back(':');
  const std::string path = url.Pathname();
  if (url.Host()) {
    out += "//";
    if (with_credentials && url.HasCredentials()) {
      out += url.Username();
      if (!url.Password().empty()) {
        out.push_back(':');
        out += url.Password();
      }
      out.push_back('@');
    }
    out += *url.Host();
    if (url.Port()) {
      out.push_back(':');
      out += std::to_string(*url.Port());
    }
  } else if (!url.HasOpaquePath() && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without this, a path starting with an empty segment would read back as
    // a host.
    out += "/.";
  }
  out += path;
  if (url.Query()) {
    out.push_back('?');
    out += *url.Query();
  }
  if (with_fragment && url.Fragment()) {
    out.push_back('#');
    out += *url.Fragment();
  }
  return out;
}

}  // namespace

std::optional<Url> Url::Parse(std::string_view input, const Url* base, QueryEncoding* query_encoding) {
  return UrlParser::Parse(input, base, query_encoding);
}

// The parser copies the parts it takes from the base, so the result may outlive parsed_base.
std::optional<Url> Url::Parse(std::string_view input, std::string_view base) {
  std::optional<Url> parsed_base = UrlParser::Parse(base, nullptr);
  if (!parsed_base) return std::nullopt;
  return UrlParser::Parse(input, &*parsed_base);
}

bool Url::IsSpecial() const { return IsSpecialScheme(scheme_); }

std::string Url::Pathname() const {
  if (has_opaque_path_) return opaque_path_;
  std::string out;
  for (const std::string& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::Search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::string Url::Hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::Href() const { return Serialize(*this, true, true); }

std::string Url::HrefWithoutFragment() const { return Serialize(*this, false, true); }

std::string Url::HrefWithoutCredentials() const { return Serialize(*this, true, false); }

}  // namespace webcrate::url
