#include "platform/posix/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture/fetch/AcceptLanguage.h"
#include "platform/posix/CommandLine.h"

namespace webcrate::platform {
namespace {

// The variable's value; "" when it is not set.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The curl tool's convention: a bundle named here is trusted in addition to
// the system's certificates.
std::string ExtraCaBundle() {
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    if (std::string value = Environment(name); !value.empty()) return value;
  }
  return "";
}

}  // namespace

Platform::Platform(int argc, const char* const* argv, SignalWatcher& signals) : signals_(signals) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  command_line_ = RebuildCommandLine(arguments);
}

void Platform::ShowMessageBox(std::string_view text) const {
  std::string shown(text);
  for (char& c : shown) {
    if (c == '\r') c = '\n';  // a bare CR on a terminal would overwrite the line
  }
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}

std::unique_ptr<Message> Platform::CreateMessage() const {
  capture::CaptureOptions options;
  options.fetch.extra_ca_bundle = ExtraCaBundle();
  options.browser.executable = Environment("WEBCRATE_BROWSER");
  options.browser.named_by = "WEBCRATE_BROWSER";
  options.browser.leftovers = &signals_;
  options.cookie_file = Environment("WEBCRATE_COOKIES");
  options.languages = fetch::PreferredLanguages(
      {Environment("LANGUAGE"), Environment("LC_ALL"), Environment("LC_MESSAGES"), Environment("LANG")});
  return std::make_unique<Message>(std::move(options));
}

std::unique_ptr<FileSystemObject> Platform::CreateFileSystemObject() const {
  return std::make_unique<FileSystemObject>(&signals_);
}

}  // namespace webcrate::platform
