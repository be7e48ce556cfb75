// The capture engine: fetches a page and every resource it needs to
// display, in parallel, and returns them as the parts of an archive.
#pragma once

#include <string>

#include "capture/CaptureOptions.h"
#include "capture/CapturedPage.h"

namespace webcrate::capture {

// Throws Failure when the address is not usable or the page itself cannot
// be fetched. Resources that fail are left out.
CapturedPage CapturePage(const std::string& address, const CaptureOptions& options);

}  // namespace webcrate::capture
