/*
 * Finds where the program's name ends and returns a view into the caller's text, which must
 * outlive the result.
 */
#include "platform/windows/CommandLine.h"

namespace webcrate::platform {

std::wstring_view TextAfterProgramName(std::wstring_view command_line) {
  size_t end;
  if (command_line.starts_with(L'"')) {
    size_t closing = command_line.find(L'"', 1);
    end = closing == std::wstring_view::npos ? command_line.size() : closing + 1;
  } else {
    end = command_line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = command_line.size();
  }
  std::wstring_view rest = command_line.substr(end);
  // With two spaces after the name, the second stays in the result.
  if (rest.starts_with(L' ') || rest.starts_with(L'\t')) rest.remove_prefix(1);
  return rest;
}

}  // namespace webcrate::platform
