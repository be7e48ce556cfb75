#include "capture/encoding/Prescan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "capture/text/Ascii.h"

namespace webcrate::encoding {
namespace {

using text::IsAsciiAlpha;
using text::IsAsciiWhitespace;
using text::ToLower;

struct Attribute {
  std::string name;
  std::string value;
};

// Reads the prescan window; running past its end ends the whole prescan
// without a result, which `Cursor::out` records.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  bool out() const { return at_ >= bytes_.size(); }
  char get() const { return bytes_[at_]; }
  void next() { ++at_; }
  size_t at() const { return at_; }
  void set(size_t at) { at_ = at; }
  std::string_view rest() const { return bytes_.substr(std::min(at_, bytes_.size())); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// One attribute of a tag at the cursor; nullopt at the tag's '>' or when
// the bytes run out (then cursor.out()).
std::optional<Attribute> GetAttribute(Cursor& c) {
  while (!c.out() && (IsAsciiWhitespace(c.get()) || c.get() == '/')) c.next();
  if (c.out() || c.get() == '>') return std::nullopt;
  Attribute a;
  // The name, up to '=', a space, '/' or '>'.
  for (;; c.next()) {
    if (c.out()) return std::nullopt;
    const char b = c.get();
    if (b == '=' && !a.name.empty()) {
      c.next();
      goto value;
    }
    if (IsAsciiWhitespace(b)) break;
    if (b == '/' || b == '>') return a;
    a.name.push_back(ToLower(b));
  }
  while (!c.out() && IsAsciiWhitespace(c.get())) c.next();
  if (c.out()) return std::nullopt;
  if (c.get() != '=') return a;
  c.next();
value:
  while (!c.out() && IsAsciiWhitespace(c.get())) c.next();
  if (c.out()) return std::nullopt;
  if (c.get() == '"' || c.get() == '\'') {
    const char quote = c.get();
    for (c.next();; c.next()) {
      if (c.out()) return std::nullopt;
      if (c.get() == quote) {
        c.next();
        return a;
      }
      a.value.push_back(ToLower(c.get()));
    }
  }
  if (c.get() == '>') return a;
  for (;; c.next()) {
    if (c.out()) return std::nullopt;
    if (IsAsciiWhitespace(c.get()) || c.get() == '>') return a;
    a.value.push_back(ToLower(c.get()));
  }
}

// What a <meta> tag's attributes declare; the cursor is past "<meta".
// nullopt when they declare nothing usable.
std::optional<Encoding> ReadMeta(Cursor& c) {
  std::vector<std::string> seen;
  bool got_pragma = false;
  std::optional<bool> need_pragma;
  // Unset, then the result of a label lookup, which may have failed.
  std::optional<std::optional<Encoding>> charset;
  while (std::optional<Attribute> a = GetAttribute(c)) {
    if (std::find(seen.begin(), seen.end(), a->name) != seen.end()) continue;
    seen.push_back(a->name);
    if (a->name == "http-equiv") {
      if (a->value == "content-type") got_pragma = true;
    } else if (a->name == "content") {
      std::optional<Encoding> from_content = EncodingFromMetaContent(a->value);
      if (from_content && !charset) {
        charset = from_content;
        need_pragma = true;
      }
    } else if (a->name == "charset") {
      charset = EncodingForLabel(a->value);
      need_pragma = false;
    }
  }
  if (c.out() || !need_pragma || (*need_pragma && !got_pragma) || !charset || !*charset) return std::nullopt;
  const Encoding e = **charset;
  if (e == Encoding::kUtf16Be || e == Encoding::kUtf16Le) return Encoding::kUtf8;
  if (e == Encoding::kXUserDefined) return Encoding::kWindows1252;
  return e;
}

// Moves the cursor onto the first '>' at or after `from`.
void SkipToGreaterThan(Cursor& c, size_t from) {
  c.set(from);
  while (!c.out() && c.get() != '>') c.next();
}

}  // namespace

std::optional<Encoding> EncodingFromMetaContent(std::string_view s) {
  size_t at = 0;
  for (;;) {
    size_t found = std::string_view::npos;
    for (size_t i = at; i + 7 <= s.size(); ++i) {
      bool match = true;
      for (size_t k = 0; k < 7 && match; ++k) match = ToLower(s[i + k]) == "charset"[k];
      if (match) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) return std::nullopt;
    size_t i = found + 7;
    while (i < s.size() && IsAsciiWhitespace(s[i])) ++i;
    if (i >= s.size() || s[i] != '=') {
      at = i;  // look again from the character that is not '='
      continue;
    }
    ++i;
    while (i < s.size() && IsAsciiWhitespace(s[i])) ++i;
    if (i >= s.size()) return std::nullopt;
    if (s[i] == '"' || s[i] == '\'') {
      const size_t close = s.find(s[i], i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return EncodingForLabel(s.substr(i + 1, close - i - 1));
    }
    size_t end = i;
    while (end < s.size() && !IsAsciiWhitespace(s[end]) && s[end] != ';') ++end;
    return EncodingForLabel(s.substr(i, end - i));
  }
}

std::optional<Encoding> PrescanForEncoding(std::string_view bytes) {
  Cursor c(bytes.substr(0, kPrescanLength));
  for (; !c.out(); c.next()) {
    const std::string_view rest = c.rest();
    if (rest.starts_with("<!--")) {
      // The comment ends at the first "-->", whose dashes may be the ones
      // that opened it.
      const size_t end = rest.find("-->", 2);
      if (end == std::string_view::npos) return std::nullopt;
      c.set(c.at() + end + 2);
    } else if (rest.size() >= 6 && rest[0] == '<' && ToLower(rest[1]) == 'm' && ToLower(rest[2]) == 'e' &&
               ToLower(rest[3]) == 't' && ToLower(rest[4]) == 'a' && (IsAsciiWhitespace(rest[5]) || rest[5] == '/')) {
      c.set(c.at() + 5);
      if (std::optional<Encoding> e = ReadMeta(c)) return e;
      if (c.out()) return std::nullopt;
    } else if (rest.size() >= 2 && rest[0] == '<' &&
               (IsAsciiAlpha(rest[1]) || (rest[1] == '/' && rest.size() >= 3 && IsAsciiAlpha(rest[2])))) {
      // Another tag: its attributes are read only so that a '>' or "<meta"
      // inside their values does not count.
      while (!c.out() && !IsAsciiWhitespace(c.get()) && c.get() != '>') c.next();
      while (GetAttribute(c)) {
      }
      if (c.out()) return std::nullopt;
    } else if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
      SkipToGreaterThan(c, c.at() + 1);
      if (c.out()) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace webcrate::encoding
