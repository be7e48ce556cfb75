// The Accept-Language header a browser sends for the reader's languages
// (see os/Locale.h).
#pragma once

#include <string>
#include <vector>

namespace webcrate::fetch {

// The Accept-Language value for `languages`: the first as it is, the rest
// weighted 0.9, 0.8, ... down to 0.1, as Chromium writes it.
std::string AcceptLanguageHeader(const std::vector<std::string>& languages);

}  // namespace webcrate::fetch
