// The URL Standard's basic URL parser (without state override: webcrate
// never edits a URL component by component).
#pragma once

#include <optional>
#include <string_view>

#include "capture/url/Url.h"

namespace webcrate::url {

class UrlParser {
 public:
  static std::optional<Url> Parse(std::string_view input, const Url* base,
                                  QueryEncoding* query_encoding = nullptr);

 private:
  class Machine;  // the state machine; a member so it may fill in Url's fields
};

}  // namespace webcrate::url
