#include "capture/url/UrlParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "capture/text/Ascii.h"
#include "capture/text/Utf8.h"
#include "capture/url/Host.h"
#include "capture/url/PercentEncode.h"
#include "capture/url/Scheme.h"

namespace webcrate::url {
namespace {

constexpr int kEof = -1;

// The state machine's `c` is a byte (0-255) or kEof: taken as a char, a
// byte from 0x80 on and kEof stay outside every ASCII class.
using text::IsAsciiAlpha;
using text::IsAsciiDigit;

bool IsWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool IsNormalizedWindowsDriveLetter(std::string_view s) { return IsWindowsDriveLetter(s) && s[1] == ':'; }

bool StartsWithWindowsDriveLetter(std::string_view s) {
  if (s.size() < 2 || !IsWindowsDriveLetter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}


bool IsSingleDotSegment(std::string_view s) { return s == "." || text::EqualsIgnoringCase(s, "%2e"); }

bool IsDoubleDotSegment(std::string_view s) {
  return s == ".." || text::EqualsIgnoringCase(s, ".%2e") || text::EqualsIgnoringCase(s, "%2e.") || text::EqualsIgnoringCase(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces are dropped, and tabs and
// newlines anywhere, as a browser does before parsing.
std::string Preprocess(std::string_view input) {
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

}  // namespace

// One run of the state machine over one input. Each state handler returns
// false when the input is not a valid URL.
class UrlParser::Machine {
 public:
  Machine(std::string input, const Url* base, QueryEncoding* query_encoding)
      : input_(std::move(input)), base_(base), query_encoding_(query_encoding) {}

  bool Run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    // Each code point is revisited at most a few times (one restart after a
    // scheme-less prefix, one rewind after the authority), so this bound only
    // guards against a mistake turning into a hang.
    std::ptrdiff_t budget = 4 * size + 16;
    for (;;) {
      if (--budget < 0) return false;
      int c = pointer_ >= 0 && pointer_ < size ? static_cast<unsigned char>(input_[pointer_]) : kEof;
      if (!Step(c)) return false;
      if (pointer_ >= size) return true;
      ++pointer_;
    }
  }

  Url& url() { return url_; }

 private:
  std::string_view Remaining() const {
    std::string_view all(input_);
    auto next = static_cast<size_t>(pointer_ + 1);
    return next <= all.size() ? all.substr(next) : std::string_view();
  }
  std::string_view FromPointer() const {
    std::string_view all(input_);
    auto at = static_cast<size_t>(pointer_);
    return at <= all.size() ? all.substr(at) : std::string_view();
  }
  bool RemainingStartsWith(char c) const {
    std::string_view rest = Remaining();
    return !rest.empty() && rest.front() == c;
  }

  bool Special() const { return url_.IsSpecial(); }

  void ShortenPath() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 && IsNormalizedWindowsDriveLetter(url_.path_[0])) return;
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  void CopyAuthorityFromBase() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void StartQuery() {
    url_.query_ = std::string();
    buffer_.clear();
    state_ = State::kQuery;
  }
  void StartFragment() {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  }

  bool Step(int c) {
    switch (state_) {
      case State::kSchemeStart: return SchemeStart(c);
      case State::kScheme: return Scheme(c);
      case State::kNoScheme: return NoScheme(c);
      case State::kSpecialRelativeOrAuthority: return SpecialRelativeOrAuthority(c);
      case State::kPathOrAuthority: return PathOrAuthority(c);
      case State::kRelative: return Relative(c);
      case State::kRelativeSlash: return RelativeSlash(c);
      case State::kSpecialAuthoritySlashes: return SpecialAuthoritySlashes(c);
      case State::kSpecialAuthorityIgnoreSlashes: return SpecialAuthorityIgnoreSlashes(c);
      case State::kAuthority: return Authority(c);
      case State::kHost: return Host(c);
      case State::kPort: return Port(c);
      case State::kFile: return File(c);
      case State::kFileSlash: return FileSlash(c);
      case State::kFileHost: return FileHost(c);
      case State::kPathStart: return PathStart(c);
      case State::kPath: return Path(c);
      case State::kOpaquePath: return OpaquePath(c);
      case State::kQuery: return Query(c);
      case State::kFragment: return Fragment(c);
    }
    return false;
  }

  bool SchemeStart(int c) {
    if (IsAsciiAlpha(c)) {
      buffer_.push_back(text::ToLower(static_cast<char>(c)));
      state_ = State::kScheme;
    } else {
      state_ = State::kNoScheme;
      --pointer_;
    }
    return true;
  }

  bool Scheme(int c) {
    if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(text::ToLower(static_cast<char>(c)));
      return true;
    }
    if (c != ':') {
      // Not a scheme after all: read the whole input again as a relative reference.
      buffer_.clear();
      state_ = State::kNoScheme;
      pointer_ = -1;
      return true;
    }
    url_.scheme_ = std::move(buffer_);
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::kFile;
    } else if (Special() && base_ && base_->scheme_ == url_.scheme_) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (Special()) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (RemainingStartsWith('/')) {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      url_.has_opaque_path_ = true;
      state_ = State::kOpaquePath;
    }
    return true;
  }

  bool NoScheme(int c) {
    if (!base_ || (base_->has_opaque_path_ && c != '#')) return false;
    if (base_->has_opaque_path_) {
      url_.scheme_ = base_->scheme_;
      url_.has_opaque_path_ = true;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      StartFragment();
    } else {
      state_ = base_->scheme_ == "file" ? State::kFile : State::kRelative;
      --pointer_;
    }
    return true;
  }

  bool SpecialRelativeOrAuthority(int c) {
    if (c == '/' && RemainingStartsWith('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::kRelative;
      --pointer_;
    }
    return true;
  }

  bool PathOrAuthority(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool Relative(int c) {
    url_.scheme_ = base_->scheme_;
    if (c == '/' || (Special() && c == '\\')) {
      state_ = State::kRelativeSlash;
      return true;
    }
    CopyAuthorityFromBase();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      StartQuery();
    } else if (c == '#') {
      StartFragment();
    } else if (c != kEof) {
      url_.query_.reset();
      ShortenPath();
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool RelativeSlash(int c) {
    if (Special() && (c == '/' || c == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::kAuthority;
    } else {
      CopyAuthorityFromBase();
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool SpecialAuthoritySlashes(int c) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c == '/' && RemainingStartsWith('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return true;
  }

  bool SpecialAuthorityIgnoreSlashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::kAuthority;
      --pointer_;
    }
    return true;
  }

  bool Authority(int c) {
    if (c == '@') {
      // Only the last '@' ends the userinfo; earlier ones belong to it.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        AppendEncoded(password_token_seen_ ? url_.password_ : url_.username_, static_cast<unsigned char>(b),
                      EncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (Special() && c == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return true;
  }

  bool Host(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      std::optional<std::string> host = ParseHost(buffer_, !Special());
      if (!host) return false;
      url_.host_ = std::move(host);
      buffer_.clear();
      state_ = State::kPort;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (Special() && c == '\\')) {
      --pointer_;
      if (Special() && buffer_.empty()) return false;
      std::optional<std::string> host = ParseHost(buffer_, !Special());
      if (!host) return false;
      url_.host_ = std::move(host);
      buffer_.clear();
      state_ = State::kPathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_.push_back(static_cast<char>(c));
    }
    return true;
  }

  bool Port(int c) {
    if (IsAsciiDigit(c)) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    if (c != kEof && c != '/' && c != '?' && c != '#' && !(Special() && c == '\\')) return false;
    if (!buffer_.empty()) {
      uint32_t port = 0;
      for (char d : buffer_) {
        port = port * 10 + static_cast<uint32_t>(d - '0');
        if (port > 65535) return false;
      }
      std::optional<uint16_t> default_port = DefaultPort(url_.scheme_);
      if (default_port && *default_port == port) url_.port_.reset();
      else url_.port_ = static_cast<uint16_t>(port);
      buffer_.clear();
    }
    state_ = State::kPathStart;
    --pointer_;
    return true;
  }

  bool File(int c) {
    url_.scheme_ = "file";
    url_.host_ = std::string();
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
      return true;
    }
    if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (c == '?') {
        StartQuery();
      } else if (c == '#') {
        StartFragment();
      } else if (c != kEof) {
        url_.query_.reset();
        if (!StartsWithWindowsDriveLetter(FromPointer())) ShortenPath();
        else url_.path_.clear();
        state_ = State::kPath;
        --pointer_;
      }
      return true;
    }
    state_ = State::kPath;
    --pointer_;
    return true;
  }

  bool FileSlash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::kFileHost;
      return true;
    }
    if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      if (!StartsWithWindowsDriveLetter(FromPointer()) && !base_->path_.empty() &&
          IsNormalizedWindowsDriveLetter(base_->path_[0])) {
        url_.path_.push_back(base_->path_[0]);
      }
    }
    state_ = State::kPath;
    --pointer_;
    return true;
  }

  bool FileHost(int c) {
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    --pointer_;
    if (IsWindowsDriveLetter(buffer_)) {
      // "file://C:/x" names a drive, not a host; the path state takes the buffer.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host_ = std::string();
      state_ = State::kPathStart;
    } else {
      std::optional<std::string> host = ParseHost(buffer_, false);
      if (!host) return false;
      if (*host == "localhost") host->clear();
      url_.host_ = std::move(host);
      buffer_.clear();
      state_ = State::kPathStart;
    }
    return true;
  }

  bool PathStart(int c) {
    if (Special()) {
      state_ = State::kPath;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      StartQuery();
    } else if (c == '#') {
      StartFragment();
    } else if (c != kEof) {
      state_ = State::kPath;
      if (c != '/') --pointer_;
    }
    return true;
  }

  bool Path(int c) {
    const bool slash = c == '/' || (Special() && c == '\\');
    if (!slash && c != kEof && c != '?' && c != '#') {
      AppendEncoded(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
      return true;
    }
    if (IsDoubleDotSegment(buffer_)) {
      ShortenPath();
      if (!slash) url_.path_.emplace_back();
    } else if (IsSingleDotSegment(buffer_)) {
      if (!slash) url_.path_.emplace_back();
    } else {
      if (url_.scheme_ == "file" && url_.path_.empty() && IsWindowsDriveLetter(buffer_)) buffer_[1] = ':';
      url_.path_.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') StartQuery();
    if (c == '#') StartFragment();
    return true;
  }

  bool OpaquePath(int c) {
    if (c == '?') {
      StartQuery();
    } else if (c == '#') {
      StartFragment();
    } else if (c == ' ') {
      // A space right before the query or fragment is escaped so that it
      // survives a round trip through serialization and reparsing.
      if (RemainingStartsWith('?') || RemainingStartsWith('#')) url_.opaque_path_ += "%20";
      else url_.opaque_path_.push_back(' ');
    } else if (c != kEof) {
      AppendEncoded(url_.opaque_path_, static_cast<unsigned char>(c), EncodeSet::kC0Control);
    }
    return true;
  }

  // The query is gathered whole, then written in the document's encoding
  // (UTF-8 for non-special URLs and ws/wss) and percent-encoded.
  bool Query(int c) {
    if (c != '#' && c != kEof) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    EncodeSet set = Special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
    bool legacy = query_encoding_ && Special() && url_.scheme_ != "ws" && url_.scheme_ != "wss";
    if (legacy) {
      AppendInEncoding(buffer_, set);
    } else {
      AppendEncoded(*url_.query_, buffer_, set);
    }
    buffer_.clear();
    if (c == '#') StartFragment();
    return true;
  }

  // Each character in the document's encoding; one it cannot write becomes
  // "&#N;", itself percent-encoded.
  void AppendInEncoding(std::string_view text, EncodeSet set) {
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
      text::DecodedCodePoint c = text::DecodeUtf8(text, at);
      at += c.length;
      bytes.clear();
      bool encoded = query_encoding_->Encode(c.code_point, bytes);
      AppendEncoded(*url_.query_, bytes, set);
      if (!encoded) *url_.query_ += "%26%23" + std::to_string(static_cast<unsigned long>(c.code_point)) + "%3B";
    }
    bytes.clear();
    query_encoding_->Finish(bytes);
    AppendEncoded(*url_.query_, bytes, set);
  }

  bool Fragment(int c) {
    if (c != kEof) AppendEncoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::kFragment);
    return true;
  }

  const std::string input_;
  const Url* const base_;
  QueryEncoding* const query_encoding_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::optional<Url> UrlParser::Parse(std::string_view input, const Url* base,
                                    QueryEncoding* query_encoding) {
  Machine machine(Preprocess(input), base, query_encoding);
  if (!machine.Run()) return std::nullopt;
  return std::move(machine.url());
}

}  // namespace webcrate::url
