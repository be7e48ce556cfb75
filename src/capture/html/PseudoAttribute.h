// The name="value" pairs of an XML processing instruction or declaration
// (<?xml-stylesheet href="a.css"?>, <?xml version="1.0" encoding="…"?>).
#pragma once

#include <optional>
#include <string_view>

namespace webcrate::html {

// The value of pseudo-attribute `name` in `pairs` (what follows the
// target, e.g. ` version="1.0" encoding='utf-8'`), without its quotes and
// with character references as written: a view into `pairs`, so its place
// there is known too. nullopt when it is not there or the pairs do not parse
// up to it.
std::optional<std::string_view> PseudoAttribute(std::string_view pairs, std::string_view name);

}  // namespace webcrate::html
