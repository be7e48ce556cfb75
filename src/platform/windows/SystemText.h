// Texts for failures on Windows: the system's own words for an error
// number, and the conversions between the platform's UTF-16 and the UTF-8
// that failures carry.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace webcrate::platform {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text);
// UTF-8 to UTF-16.
std::wstring Utf16(std::string_view text);

// The system's description of `code` (an HRESULT or a Win32 error),
// without its final line break; a fixed phrase when it has none.
std::string SystemText(DWORD code);

// "<what> failed with 0x800401F3: <system text>".
std::string CallFailed(std::string_view what, HRESULT result, std::string_view text);

}  // namespace webcrate::platform
