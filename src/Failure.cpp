#include "Failure.h"

namespace webcrate {

const char* FailureName(FailureNumber number) {
  switch (number) {
    case FailureNumber::kOutOfMemory: return "out of memory";
    case FailureNumber::kMissingParameter: return "missing parameter";
    case FailureNumber::kInvalidAddress: return "invalid address";
    case FailureNumber::kUnsupportedScheme: return "unsupported address scheme";
    case FailureNumber::kCannotFetch: return "cannot fetch the page";
    case FailureNumber::kHttpStatus: return "the server refused the page";
    case FailureNumber::kPageTooLarge: return "page too large";
    case FailureNumber::kCookieFile: return "cannot read the cookie file";
    case FailureNumber::kCannotCreateFile: return "cannot create the archive file";
    case FailureNumber::kCannotWriteFile: return "cannot write the archive file";
    case FailureNumber::kCannotCreateComponent: return "cannot create a platform component";
    case FailureNumber::kBrowser: return "cannot use the browser";
    case FailureNumber::kPageCrashedBrowser: return "the page crashed the browser";
    case FailureNumber::kInternal: return "internal error";
  }
  return "failure";
}

static std::string Describe(FailureNumber number, const std::string& subject,
                            const std::string& detail) {
  std::string text = FailureName(number);
  if (!subject.empty()) text += " (" + subject + ")";
  if (!detail.empty()) text += ": " + detail;
  return text;
}

Failure::Failure(FailureNumber number, std::string subject, std::string detail)
    : std::runtime_error(Describe(number, subject, detail)),
      number_(number),
      subject_(std::move(subject)),
      detail_(std::move(detail)) {}

}  // namespace webcrate
