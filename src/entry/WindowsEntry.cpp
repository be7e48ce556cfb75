// The Windows entry point: runs Main once and turns a failure into a
// message box captioned "Webcrate" and exit status 1, so a failure never
// looks like success.
#include <windows.h>

#include <string>

#include "Failure.h"
#include "Main.h"
#include "RunReported.h"
#include "platform/Platform.h"
#include "platform/windows/SystemText.h"

namespace {

int Report(webcrate::FailureNumber number, const std::string& text) {
  std::wstring shown = L"Failure " + std::to_wstring(static_cast<int>(number)) + L", " +
                       webcrate::platform::Utf16(text);
  MessageBoxW(nullptr, shown.c_str(), L"Webcrate", MB_OK | MB_ICONERROR);
  return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return webcrate::RunReported(
      [] {
        // Main's components are released before the Platform ends COM.
        webcrate::platform::Platform platform;
        webcrate::Main(platform);
      },
      Report);
}
