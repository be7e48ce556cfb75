// The one kind of failure webcrate raises. A failure is never handled
// locally: it travels up to the entry point, which reports it and ends the
// run. Each carries a stable number, so scripts and users can tell failures
// apart, and the subject it concerns (a parameter, an address or a path).
#pragma once

#include <stdexcept>
#include <string>

namespace webcrate {

// Stable numbers; they are listed in the README. Never renumber.
enum class FailureNumber : int {
  kOutOfMemory = 7,
  kMissingParameter = 9,
  kInvalidAddress = 20,
  kUnsupportedScheme = 21,
  kCannotFetch = 22,
  kHttpStatus = 23,
  kPageTooLarge = 24,
  kCookieFile = 25,             // the file named by WEBCRATE_COOKIES
  kCannotCreateFile = 30,
  kCannotWriteFile = 31,
  kCannotCreateComponent = 40,  // Windows: a platform component is missing
  kBrowser = 41,                // the browser named by WEBCRATE_BROWSER
  kPageCrashedBrowser = 42,     // the page's renderer crashed or was killed
  kInternal = 51,
};

// A short name for the failure, e.g. "cannot fetch the page".
const char* FailureName(FailureNumber number);

class Failure : public std::runtime_error {
 public:
  // `subject` is what the failure concerns, already safe to show (an
  // address never carries its password). `detail` says what went wrong and,
  // where it helps, what to do about it.
  Failure(FailureNumber number, std::string subject, std::string detail);

  FailureNumber Number() const { return number_; }
  const std::string& Subject() const { return subject_; }
  const std::string& Detail() const { return detail_; }

 private:
  FailureNumber number_;
  std::string subject_;
  std::string detail_;
};

}  // namespace webcrate
