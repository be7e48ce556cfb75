// A URL record and parser following the WHATWG URL Standard, which is what
// browsers implement: an archive's parts are found by exact string match on
// the serialized URL, so we must serialize exactly as a browser does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webcrate::url {

// The encoding of the document or stylesheet a reference stands in: a
// special URL's query is written in it, as browsers request it.
class QueryEncoding {
 public:
  virtual ~QueryEncoding() = default;
  // Appends the bytes of `code_point`; false when the encoding has none.
  virtual bool Encode(char32_t code_point, std::string& out) = 0;
  // Appends what ends a text (a stateful encoding's return to ASCII).
  virtual void Finish(std::string& out) = 0;
};

class Url {
 public:
  // Parses `input` against `base` (may be null) with the basic URL parser.
  // Returns nullopt on failure. Without `query_encoding` a query is UTF-8.
  static std::optional<Url> Parse(std::string_view input, const Url* base = nullptr,
                                  QueryEncoding* query_encoding = nullptr);
  // Convenience: parses `base` first (nullopt if it fails), then `input` against it.
  static std::optional<Url> Parse(std::string_view input, std::string_view base);

  // The serialization ("href"), fragment included.
  std::string Href() const;
  // The serialization without the fragment: the key a resource is fetched by.
  std::string HrefWithoutFragment() const;
  // The serialization with username and password removed (fragment kept):
  // what may be shown to a user or written into an archive.
  std::string HrefWithoutCredentials() const;

  // Scheme without the trailing ':', lower case ("http", "file", ...).
  const std::string& Scheme() const { return scheme_; }
  bool IsSpecial() const;
  const std::string& Username() const { return username_; }
  const std::string& Password() const { return password_; }
  bool HasCredentials() const { return !username_.empty() || !password_.empty(); }
  // The serialized host ("" for an empty host, nullopt for a null host).
  const std::optional<std::string>& Host() const { return host_; }
  // The port, nullopt when absent or the scheme's default.
  std::optional<uint16_t> Port() const { return port_; }
  // The serialized path ("/a/b" or an opaque path as written).
  std::string Pathname() const;
  // "" or "?query" / "#fragment", as the URL Standard's search and hash getters.
  std::string Search() const;
  std::string Hash() const;
  const std::optional<std::string>& Query() const { return query_; }
  const std::optional<std::string>& Fragment() const { return fragment_; }
  bool HasOpaquePath() const { return has_opaque_path_; }

  void SetFragment(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }
  void ClearCredentials() { username_.clear(); password_.clear(); }

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  std::vector<std::string> path_;  // segments, when the path is not opaque
  std::string opaque_path_;
  bool has_opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace webcrate::url
