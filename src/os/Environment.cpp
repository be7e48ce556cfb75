#include "os/Environment.h"

extern char** environ;

namespace webcrate::os {

Environment Environment::OfThisProcess() {
  std::vector<std::string> entries;
  for (char** each = environ; each && *each; ++each) entries.emplace_back(*each);
  return Environment(std::move(entries));
}

std::string Environment::Get(std::string_view name) const {
  for (const std::string& entry : entries_) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return "";
}

}  // namespace webcrate::os
