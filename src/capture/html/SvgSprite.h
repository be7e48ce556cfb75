// Chromium refuses an archived page's references to external SVG files
// (<use href="icons.svg#a">), so the icons would vanish. The sprite's
// content is copied into the page instead, its ids prefixed so they cannot
// collide with the page's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webcrate::html {

// The content of the root <svg> element of `svg`, with every id, and every
// reference to one ("#id" in href/xlink:href, url(#id) in attribute values),
// prefixed by `prefix`. nullopt when `svg` has no <svg> element.
std::optional<std::string> PrefixedSpriteContent(std::string_view svg, const std::string& prefix);

// Inlined ids start with kSpriteIdPrefix after as many "x" as it takes to
// differ from the page's own ids, so only a page id of that shape, some
// "x" and then kSpriteIdPrefix, can be in the way. The scanner keeps just
// those: a page can hold hundreds of thousands of ids.
inline constexpr std::string_view kSpriteIdPrefix = "webcrate-sprite-";
bool MayTakeSpriteIdPrefix(std::string_view id);

}  // namespace webcrate::html
