#include "capture/fetch/AcceptLanguage.h"

#include <algorithm>
#include <string>
#include <vector>

namespace webcrate::fetch {

std::string AcceptLanguageHeader(const std::vector<std::string>& languages) {
  std::string header;
  int weight = 10;
  for (const std::string& language : languages) {
    if (!header.empty()) {
      weight = std::max(1, weight - 1);
      header += "," + language + ";q=0." + std::to_string(weight);
    } else {
      header = language;
    }
  }
  return header;
}

}  // namespace webcrate::fetch
