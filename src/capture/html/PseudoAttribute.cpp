#include "capture/html/PseudoAttribute.h"

#include "capture/text/Ascii.h"

namespace webcrate::html {

std::optional<std::string_view> PseudoAttribute(std::string_view pairs, std::string_view name) {
  size_t at = 0;
  while (at < pairs.size()) {
    while (at < pairs.size() && text::IsAsciiWhitespace(pairs[at])) ++at;
    size_t name_end = pairs.find('=', at);
    if (name_end == std::string_view::npos) return std::nullopt;
    std::string_view found = text::Trim(pairs.substr(at, name_end - at));
    size_t quote = name_end + 1;
    while (quote < pairs.size() && text::IsAsciiWhitespace(pairs[quote])) ++quote;
    if (quote >= pairs.size() || (pairs[quote] != '"' && pairs[quote] != '\'')) return std::nullopt;
    size_t close = pairs.find(pairs[quote], quote + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (found == name) return pairs.substr(quote + 1, close - quote - 1);
    at = close + 1;
  }
  return std::nullopt;
}

}  // namespace webcrate::html
