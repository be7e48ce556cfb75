// Writes a captured page as webcrate writes it: the MHTML message, in a
// temporary file beside "<title>.mht" that replaces any earlier archive of
// that name only once it is whole.
#pragma once

#include <cstdint>
#include <string>

#include "capture/CapturedPage.h"
#include "os/SignalWatcher.h"

namespace webcrate::batch {

struct WrittenArchive {
  std::string path;
  uint64_t bytes = 0;
  size_t parts = 0;
};

// Throws Failure (30, 31) as webcrate's own writing does.
WrittenArchive WriteArchive(capture::CapturedPage page, const std::string& folder, const std::string& title,
                            os::SignalWatcher* signals);

}  // namespace webcrate::batch
