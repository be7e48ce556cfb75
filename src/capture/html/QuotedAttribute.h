// Attribute values written into a page by its offline copy.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::html {

// `value` as a double-quoted attribute value, `"` and `&` escaped.
std::string QuoteAttribute(std::string_view value);

}  // namespace webcrate::html
