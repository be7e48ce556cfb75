// Percent-encoding a URL's query in the encoding of the document or
// stylesheet the URL appears in, as browsers request it.
#pragma once

#include <string>
#include <string_view>

#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

// `query` (UTF-8 text after the '?', without the '#' part) as it goes on the
// wire for a URL of `scheme` (lower case, no ':') read in a document or
// stylesheet in `encoding`. Special schemes use that encoding (ws and wss
// and other schemes use UTF-8) and also escape "'". A character the
// encoding cannot write becomes "%26%23N%3B", "&#N;" escaped, with N its
// decimal code point. '%' is kept, so escapes already there stay.
std::string EncodeQuery(std::string_view query, Encoding encoding, std::string_view scheme);

}  // namespace webcrate::encoding
