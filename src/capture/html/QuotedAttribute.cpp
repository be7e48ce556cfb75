#include "capture/html/QuotedAttribute.h"

namespace webcrate::html {

std::string QuoteAttribute(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out + "\"";
}

}  // namespace webcrate::html
