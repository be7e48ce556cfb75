// The multipart boundary of one archive.
#pragma once

#include <string>

namespace webcrate::mhtml {

// "----=_webcrate_" and 32 random hex digits. The "=_" can never occur in
// quoted-printable or base64 output, so no body has to be scanned for it.
std::string MakeBoundary();

}  // namespace webcrate::mhtml
