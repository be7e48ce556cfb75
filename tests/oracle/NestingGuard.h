// gumbo spends time proportional to the nesting depth on every tag, so a
// page of a few hundred thousand nested elements would take it hours. The
// oracle reads pages with this bound, as the scanner has its own
// (kMaxNestingDepth).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "capture/html/OpenElements.h"

namespace webcrate::html {

// A copy of `html` in which start tags nested deeper than `max_depth` are
// turned into text (their '<' becomes a space), keeping every byte offset;
// nullopt when no tag is nested that deep. The depth is estimated from
// start and end tags alone, erring on the deep side.
std::optional<std::string> LimitNesting(std::string_view html, size_t max_depth);


}  // namespace webcrate::html
