// The clock every wait on the browser is measured by.
#pragma once

#include <chrono>

namespace webcrate::browser {

using Clock = std::chrono::steady_clock;

}  // namespace webcrate::browser
