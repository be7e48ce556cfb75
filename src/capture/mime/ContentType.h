// Reading the media type and charset of a resource from its HTTP
// Content-Type value or its byte-order mark.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::mime {

// The type/subtype of a Content-Type value, lower case, parameters dropped;
// "" when it is not a valid type.
std::string MediaTypeOf(std::string_view content_type);

// The same, or "application/octet-stream" when it is not a valid type: what
// an archive part may safely declare.
std::string MediaTypeOrOctetStream(std::string_view content_type);

// The charset parameter of a Content-Type value, lower case, unquoted; ""
// when absent.
std::string CharsetFromContentType(std::string_view content_type);

// "utf-8", "utf-16le" or "utf-16be" when `bytes` start with that BOM.
std::string CharsetFromBom(std::string_view bytes);

}  // namespace webcrate::mime
