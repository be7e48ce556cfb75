/*
 * Builds the text of failure messages and converts between UTF-16 and UTF-8. SystemText asks
 * Windows first, then the table of runtime errors, then falls back to a fixed phrase; CallFailed
 * puts such a text behind the call's name and number.
 */
#include "platform/windows/SystemText.h"

#include <cstdio>

namespace webcrate::platform {

std::string Utf8(std::wstring_view text) {
  // The conversion functions treat a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures and the second fills. As the length is explicit, no terminator is
  // counted or written.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Utf16(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

namespace {

// The file-system component reports through the automation runtime's own
// numbers, for which the system may have no text.
const char* RuntimeErrorText(DWORD code) {
  // The low 16 bits hold the runtime's error number: 0x800A004C is 0x4C, error 76.
  switch (code) {
    case 0x800A0034: return "Bad file name or number";
    case 0x800A0035: return "File not found";
    case 0x800A0039: return "Device I/O error";
    case 0x800A003A: return "File already exists";
    case 0x800A003D: return "Disk full";
    case 0x800A0046: return "Permission denied";
    case 0x800A0047: return "Disk not ready";
    case 0x800A004C: return "Path not found (the folder does not exist)";
  }
  return nullptr;
}

}  // namespace

std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer in `buffer`, hence the cast and the
  // LocalFree below. IGNORE_INSERTS is needed because no values are passed for placeholders such
  // as %1.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // Runs before the empty test, so a description of nothing but blanks also falls through to the
  // table.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    const char* runtime = RuntimeErrorText(code);
    return runtime != nullptr ? runtime : "the system has no description for this number";
  }
  return Utf8(text);
}

std::string CallFailed(std::string_view what, HRESULT result, std::string_view text) {
  char number[16];
  // Ten characters and the terminator fit in `number`.
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
  std::string out(what);
  out.append(" failed with ").append(number).append(": ").append(text);
  return out;
}

}  // namespace webcrate::platform
