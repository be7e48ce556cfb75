#include "platform/posix/Platform.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/posix/CommandLine.h"

namespace webcrate::platform {

Platform::Platform(int argc, const char* const* argv, os::SignalWatcher& signals, os::Settings settings)
    : signals_(signals), settings_(std::move(settings)) {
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
  options.settings = settings_;
  return std::make_unique<Message>(std::move(options), &signals_);
}

std::unique_ptr<FileSystemObject> Platform::CreateFileSystemObject() const {
  return std::make_unique<FileSystemObject>(&signals_);
}

}  // namespace webcrate::platform
