// The operating system's side of the program, chosen at build time: each
// platform folder implements the same Platform interface for Main.
#pragma once

#if defined(_WIN32)
#include "platform/windows/Platform.h"
#else
#include "platform/posix/Platform.h"
#endif
