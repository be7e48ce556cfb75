// Domain to ASCII. ASCII labels only need lower-casing under UTS #46 with the
// URL Standard's options, so libidn2 sees only the labels that are not ASCII.
#include <idn2.h>

#include <memory>

#include "capture/text/Ascii.h"
#include "capture/url/Host.h"

namespace webcrate::url {
namespace {

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Non-ASCII counts too: whatever comes out of ToASCII must be plain ASCII.
bool IsForbiddenDomainCodePoint(unsigned char c) {
  if (c <= 0x20 || c == 0x7F || c >= 0x80) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

struct IdnFree {
  void operator()(char* p) const { idn2_free(p); }
};

std::optional<std::string> Idn2ToAscii(const std::string& domain) {
  char* raw = nullptr;
  int rc = idn2_to_ascii_8z(domain.c_str(), &raw, IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, IdnFree> output(raw);
  if (rc != IDN2_OK || !output) return std::nullopt;
  return std::string(output.get());
}

}  // namespace

std::optional<std::string> DomainToAscii(std::string_view domain) {
  std::string result;
  result.reserve(domain.size());
  size_t start = 0;
  while (true) {
    size_t dot = domain.find('.', start);
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (IsAscii(label)) {
      // Already-ASCII labels, "xn--" ones included, are only lower-cased: the
      // URL Standard's tests keep even malformed "xn--" labels as written.
      for (char c : label) result.push_back(text::ToLower(c));
    } else {
      // libidn2 takes a C string; an embedded NUL would silently cut it short.
      if (label.find('\0') != std::string_view::npos) return std::nullopt;
      std::optional<std::string> converted = Idn2ToAscii(std::string(label));
      if (!converted) return std::nullopt;
      result += *converted;
    }
    if (dot == std::string_view::npos) break;
    result.push_back('.');
    start = dot + 1;
  }
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    if (IsForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace webcrate::url
