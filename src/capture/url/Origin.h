// Whether two addresses share an origin, as the URL standard defines it.
#pragma once

#include "capture/url/Url.h"

namespace webcrate::url {

// Scheme, host and port alike. A file: address has an opaque origin, the
// same as no other address's.
bool SameOrigin(const Url& a, const Url& b);

}  // namespace webcrate::url
