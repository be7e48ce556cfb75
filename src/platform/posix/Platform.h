// The components over the capture engine (see platform/Components.h): the
// command-line text, a way to show a message, the path separator, and the
// three components that capture a page, hold the archive text and write
// files. What the engine needs of the operating system it asks of os/.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/FileSystemObject.h"
#include "platform/posix/Message.h"
#include "os/Settings.h"
#include "os/SignalWatcher.h"

namespace webcrate::platform {

class Platform {
 public:
  // `argv[1..argc)` are the arguments the process was started with.
  // `signals` outlives the platform; the files it creates are registered
  // there, so a signal that ends the run removes an unfinished one.
  // `settings`: what the run's environment sets, for the capture.
  Platform(int argc, const char* const* argv, os::SignalWatcher& signals, os::Settings settings);

  // The text that follows the program's name, as a command line that
  // carries the arguments would read (see CommandLine.h).
  const std::string& CommandLineText() const { return command_line_; }

  // There is no message box here: the text goes to standard output, each
  // carriage return shown as a line break.
  void ShowMessageBox(std::string_view text) const;

  // Separator between a folder and a file name in a path.
  std::string_view PathSeparator() const { return "/"; }

  // The message component: captures a page as an MHTML archive.
  std::unique_ptr<Message> CreateMessage() const;
  // The file-system component: creates the archive file.
  std::unique_ptr<FileSystemObject> CreateFileSystemObject() const;

 private:
  std::string command_line_;
  os::SignalWatcher& signals_;
  os::Settings settings_;
};

}  // namespace webcrate::platform
