// Splitting a command line: never a quote in a parameter, always the empty
// entry at the end, and quoting what came out reproduces the same split.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ParseParams.h"
#include "platform/posix/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  webcrate::ParamList params = webcrate::ParseParams(text);
  if (params.empty() || !params.back().empty()) std::abort();
  size_t kept = 0;
  for (const std::string& p : params) {
    if (p.find('"') != std::string::npos) std::abort();
    kept += p.size();
  }
  // Every byte is either in a parameter, a quote, or a separating space.
  if (kept > text.size()) std::abort();

  std::vector<std::string> arguments(params.begin(), params.end() - 1);
  webcrate::ParamList again = webcrate::ParseParams(webcrate::platform::RebuildCommandLine(arguments));
  if (again != params) std::abort();
  return 0;
}
