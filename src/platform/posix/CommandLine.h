// Linux hands a program its arguments already split; webcrate splits its
// own command-line text. This rebuilds that text as a command line carrying
// the same arguments would read.
#pragma once

#include <string>
#include <vector>

namespace webcrate::platform {

// Joins the arguments with single spaces, wrapping one in double quotes when
// it is empty or holds a space. No arguments give the empty text.
std::string RebuildCommandLine(const std::vector<std::string>& arguments);

}  // namespace webcrate::platform
