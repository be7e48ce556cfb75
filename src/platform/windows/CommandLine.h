// Windows hands a program its whole command line, program name included;
// webcrate splits the rest itself, exactly as it stands.
#pragma once

#include <string_view>

namespace webcrate::platform {

// `command_line` without the program's name as Windows delimits it (a
// quoted name ends at its closing quote, an unquoted one at the first space
// or tab) and without the one space or tab after it. Nothing else is
// removed or changed.
std::wstring_view TextAfterProgramName(std::wstring_view command_line);

}  // namespace webcrate::platform
