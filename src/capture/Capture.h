// The capture engine: fetches a page and every resource it needs to
// display, in parallel, and returns them as the parts of an archive.
#pragma once

#include <string>
#include <vector>

#include "capture/CaptureOptions.h"
#include "capture/mhtml/MhtmlWriter.h"

namespace webcrate::capture {

struct CapturedPage {
  mhtml::Header header;
  std::vector<mhtml::Part> parts;  // the page first
};

// Throws Failure when the address is not usable or the page itself cannot
// be fetched. Resources that fail are left out.
CapturedPage CapturePage(const std::string& address, const CaptureOptions& options);

}  // namespace webcrate::capture
