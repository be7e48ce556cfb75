// The process's environment, read once when the run starts and handed down
// from there: nothing below reads the environment itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webcrate::os {

class Environment {
 public:
  // `entries` as NAME=value, in the order the process has them.
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  // This process's environment, as it is now.
  static Environment OfThisProcess();

  // The first value of `name`, as getenv gives it; "" when it is not set.
  std::string Get(std::string_view name) const;
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

}  // namespace webcrate::os
