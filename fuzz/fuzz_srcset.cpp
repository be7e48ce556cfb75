// The srcset parser on arbitrary bytes: a candidate's URL is never empty and
// never holds ASCII whitespace, since whitespace is what ends it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/html/Srcset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  for (const auto& candidate : webcrate::html::ParseSrcset(value)) {
    if (candidate.url.empty()) std::abort();
    if (candidate.url.find_first_of(" \t\n\f\r") != std::string::npos) std::abort();
    if (candidate.url.size() > size) std::abort();
  }
  return 0;
}
