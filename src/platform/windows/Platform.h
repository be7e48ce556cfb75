// What the program needs from Windows: its command-line text, the message
// box, the path separator, and the platform's own message and file-system
// components, which do the capture and the writing. COM lives as long as
// the Platform, so every component must be released before it ends.
#pragma once

#include <memory>

#include "Text.h"
#include "platform/windows/Automation.h"
#include "platform/windows/FileSystemObject.h"
#include "platform/windows/Message.h"

namespace webcrate::platform {

class Platform {
 public:
  // Initialises COM for this thread and takes the process's command line.
  Platform();

  // The text after the program's name (see CommandLine.h).
  const Text& CommandLineText() const { return command_line_; }

  // A modal box with one OK button and no icon, captioned "Webcrate".
  void ShowMessageBox(TextView text) const;

  // Separator between a folder and a file name in a path.
  TextView PathSeparator() const { return L"\\"; }

  // "CDO.Message"; failure 40 when it is not installed.
  std::unique_ptr<Message> CreateMessage() const;
  // "Scripting.FileSystemObject"; failure 40 when it is not installed.
  std::unique_ptr<FileSystemObject> CreateFileSystemObject() const;

 private:
  automation::Apartment apartment_;
  Text command_line_;
};

}  // namespace webcrate::platform
