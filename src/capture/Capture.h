// The capture engine: fetches a page and every resource it needs to
// display, in parallel, and returns them as the parts of an archive.
#pragma once

#include <string>

#include "capture/CaptureOptions.h"
#include "capture/CapturedPage.h"
#include "os/CleanUp.h"

namespace webcrate::capture {

// Throws Failure when the address is not usable or the page itself cannot
// be fetched. Resources that fail are left out. `clean_up` (may be null) is
// told of what a browser leaves on the system while it runs.
CapturedPage CapturePage(const std::string& address, const CaptureOptions& options, os::CleanUp* clean_up);

}  // namespace webcrate::capture
