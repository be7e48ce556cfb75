#include "platform/posix/CommandLine.h"

namespace webcrate::platform {

std::string RebuildCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i > 0) text += ' ';
    bool quote = argument.empty() || argument.find(' ') != std::string::npos;
    if (quote) text += '"';
    text += argument;
    if (quote) text += '"';
  }
  return text;
}

}  // namespace webcrate::platform
