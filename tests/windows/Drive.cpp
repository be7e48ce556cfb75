// Starts a program with an exact command line, as Windows would hand it
// over, and plays the user: each message box the program shows is read
// (caption, text with its carriage returns, visible buttons, icon) and
// dismissed with OK. Writes what it saw, and the exit status, as JSON.
//
//   Drive.exe <program> <command-line file, UTF-8> <report file> [<file to hold open>]
//
// The optional file is held open without sharing while the program runs,
// as another program holding it open would.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "JsonText.h"

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

struct Box {
  std::wstring caption;
  std::wstring text;
  std::vector<int> buttons;
  bool icon = false;
};

struct Search {
  DWORD process;
  std::set<HWND>* seen;
  std::vector<HWND> found;
};

BOOL CALLBACK FindBoxes(HWND window, LPARAM context) {
  Search& search = *reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t class_name[32] = {};
  GetClassNameW(window, class_name, 32);
  if (owner == search.process && std::wstring(class_name) == L"#32770" &&
      IsWindowVisible(window) && !search.seen->count(window)) {
    search.found.push_back(window);
  }
  return TRUE;
}

BOOL CALLBACK ReadControl(HWND control, LPARAM context) {
  Box& box = *reinterpret_cast<Box*>(context);
  if (!IsWindowVisible(control)) return TRUE;
  wchar_t class_name[32] = {};
  GetClassNameW(control, class_name, 32);
  std::wstring kind = class_name;
  if (kind == L"Button") box.buttons.push_back(GetDlgCtrlID(control));
  if (kind == L"Static" && (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
      SendMessageW(control, STM_GETICON, 0, 0) != 0) {
    box.icon = true;
  }
  return TRUE;
}

Box ReadBox(HWND window) {
  Box box;
  std::vector<wchar_t> buffer(65536);
  GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
  box.caption = buffer.data();
  buffer[0] = L'\0';
  GetDlgItemTextW(window, 0xFFFF, buffer.data(), static_cast<int>(buffer.size()));
  box.text = buffer.data();
  EnumChildWindows(window, ReadControl, reinterpret_cast<LPARAM>(&box));
  return box;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: Drive.exe <program> <command-line file> <report file> [<hold open>]\n");
    return 2;
  }
  std::ifstream request(argv[2], std::ios::binary);
  std::wstring command_line =
      Widen(std::string(std::istreambuf_iterator<char>(request), std::istreambuf_iterator<char>()));
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc > 4) {
    held = CreateFileA(argv[4], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "cannot hold %s open: error %lu\n", argv[4], GetLastError());
      return 2;
    }
  }

  std::wstring program = Widen(argv[1]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The root of C: as the working folder, so a path that starts at the root
  // lands inside the test's prefix.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      L"C:\\", &startup, &process)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", argv[1], GetLastError());
    return 2;
  }

  std::set<HWND> seen;
  std::vector<Box> boxes;
  bool timed_out = true;
  for (int tick = 0; tick < 3000; ++tick) {  // 60 s at 20 ms
    Search search{process.dwProcessId, &seen, {}};
    EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
      seen.insert(window);
      boxes.push_back(ReadBox(window));
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
      timed_out = false;
      break;
    }
  }
  if (timed_out) TerminateProcess(process.hProcess, 255);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

  std::string report = "{\"exit\": " + std::to_string(exit_code) +
                       ", \"timed_out\": " + (timed_out ? "true" : "false") + ", \"boxes\": [";
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& box = boxes[i];
    if (i > 0) report += ", ";
    report += "{\"caption\": " + JsonText(box.caption) + ", \"text\": " + JsonText(box.text) +
              ", \"icon\": " + (box.icon ? "true" : "false") + ", \"buttons\": [";
    for (size_t j = 0; j < box.buttons.size(); ++j) {
      if (j > 0) report += ", ";
      report += std::to_string(box.buttons[j]);
    }
    report += "]}";
  }
  report += "]}\n";
  std::ofstream(argv[3], std::ios::binary) << report;
  return 0;
}
