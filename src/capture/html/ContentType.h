// Reading MIME types and charsets from Content-Type values and byte-order
// marks.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::html {

// The type/subtype of a Content-Type value, lower case, parameters dropped;
// "" when it is not a valid type.
std::string MimeTypeOf(std::string_view content_type);

// The charset parameter of a Content-Type value, lower case, unquoted; ""
// when absent.
std::string CharsetFromContentType(std::string_view content_type);

// "utf-8", "utf-16le" or "utf-16be" when `bytes` start with that BOM.
std::string CharsetFromBom(std::string_view bytes);

}  // namespace webcrate::html
