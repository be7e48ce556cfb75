/*
 * Plain string comparisons answer both questions, so a scheme must arrive in lower case and
 * without its colon, as the parser stores it.
 */
#include "capture/url/Scheme.h"

namespace webcrate::url {

bool IsSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::optional<uint16_t> DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace webcrate::url
