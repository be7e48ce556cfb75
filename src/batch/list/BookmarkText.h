// A bookmark's title and address as written in an export, made plain.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::batch {

// `text` with HTML's character references decoded (&amp; &quot; &#39;
// &#233; &#xE9; &nbsp; and every other name HTML knows). `in_attribute`:
// read as an attribute value, where "&copy=1" in a query is no reference.
std::string DecodeReferences(std::string_view text, bool in_attribute);

// `text` with each run of whitespace (ASCII or no-break space) made one
// space, and none at either end.
std::string CollapseSpaces(std::string_view text);

// False for a bookmarklet or a browser's own page, which no one archives:
// addresses in javascript:, place:, about:, data:, chrome:, edge:, opera:,
// vivaldi:, brave:, chrome-extension: and moz-extension:, in any case.
bool IsPageAddress(std::string_view address);

}  // namespace webcrate::batch
