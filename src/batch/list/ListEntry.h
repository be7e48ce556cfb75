// One page a list asks for, as the list gives it, and the error that ends
// reading a list.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace webcrate::batch {

// The most bytes of one line (or of one bookmark's address or text) kept in
// memory; a longer line is a problem entry, not a reason to stop.
constexpr size_t kMaxEntryBytes = 64 * 1024;

struct ListEntry {
  std::string title;    // as the list gives it, "" when none
  std::string address;  // as the list gives it (trimmed)
  size_t line = 0;      // 1-based line of LIST where the entry starts
  std::string problem;  // non-empty: this entry cannot be used, and why

  friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

// The list could not be read on; what() says what failed and at which line.
class ListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace webcrate::batch
