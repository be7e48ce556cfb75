// The components Main uses, chosen at build time: each platform folder
// implements the one contract of Components.h.
#pragma once

#include "platform/Components.h"

#if defined(_WIN32)
#include "platform/windows/Platform.h"
#else
#include "platform/posix/Platform.h"
#endif

namespace webcrate::platform {
static_assert(PlatformComponents<Platform>, "the platform keeps the contract of Components.h");
}  // namespace webcrate::platform
