/*
 * Takes the command line once and makes a new component, owned by the caller, on each request.
 */
#include "platform/windows/Platform.h"

#include <windows.h>

#include "platform/windows/CommandLine.h"

namespace webcrate::platform {

// apartment_ is declared first, so COM is initialised before command_line_ is set; if that fails,
// no Platform exists.
Platform::Platform() : command_line_(TextAfterProgramName(GetCommandLineW())) {}

void Platform::ShowMessageBox(TextView text) const {
  Text shown(text);  // MessageBoxW needs a terminated string
  MessageBoxW(nullptr, shown.c_str(), L"Webcrate", 0);
}

std::unique_ptr<Message> Platform::CreateMessage() const {
  return std::make_unique<Message>(automation::Object::Create(L"CDO.Message"));
}

std::unique_ptr<FileSystemObject> Platform::CreateFileSystemObject() const {
  return std::make_unique<FileSystemObject>(
      automation::Object::Create(L"Scripting.FileSystemObject"));
}

}  // namespace webcrate::platform
