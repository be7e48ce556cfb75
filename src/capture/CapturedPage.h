// What a capture produces: the archive's header and its parts, ready for
// the MHTML writer.
#pragma once

#include <vector>

#include "capture/mhtml/MhtmlWriter.h"

namespace webcrate::capture {

struct CapturedPage {
  mhtml::Header header;
  std::vector<mhtml::Part> parts;  // the page first
};

}  // namespace webcrate::capture
