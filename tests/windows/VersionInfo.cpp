// Reads a program's version record as Windows reads it and prints it as
// JSON: the fixed version numbers and the string values of the first
// translation.   VersionInfo.exe <program>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "JsonText.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) {
    std::printf("{\"error\": %lu}\n", GetLastError());
    return 1;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(argv[1], 0, size, data.data())) return 1;

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length)) {
    return 1;
  }
  wchar_t block[64];
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->code_page);

  auto parts = [](DWORD high, DWORD low) {
    char text[64];
    std::snprintf(text, sizeof text, "[%u, %u, %u, %u]", HIWORD(high), LOWORD(high), HIWORD(low),
                  LOWORD(low));
    return std::string(text);
  };
  std::printf("{\"file_version\": %s, \"product_version\": %s",
              parts(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
              parts(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName", L"InternalName",
                              L"OriginalFilename"}) {
    wchar_t* value = nullptr;
    std::wstring path = std::wstring(block) + name;
    bool found = VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length);
    std::printf(", %s: %s", JsonText(name).c_str(),
                found ? JsonText(std::wstring(value)).c_str() : "null");
  }
  std::printf("}\n");
  return 0;
}
