// The named character references of HTML (&amp;, &eacute;, ...): each name
// as it may be written, with or without its semicolon, and the UTF-8 text
// it stands for.
#pragma once

#include <span>
#include <string_view>

namespace webcrate::html {

struct NamedReference {
  std::string_view name;  // without the '&'; ends in ';' unless a legacy form
  std::string_view text;
};

// Every name, sorted by its bytes.
std::span<const NamedReference> NamedReferences();

}  // namespace webcrate::html
