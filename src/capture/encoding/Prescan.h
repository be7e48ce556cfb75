// Finding the encoding an HTML document declares in its first bytes, the
// way a browser does before it parses.
#pragma once

#include <optional>
#include <string_view>

#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

// How many bytes the prescan looks at.
inline constexpr size_t kPrescanLength = 1024;

// The encoding of the first <meta charset> or <meta http-equiv=content-type
// content="...charset=..."> in the first 1024 bytes, skipping comments,
// other tags and their attributes. UTF-16 declarations mean UTF-8 (bytes
// that parse as ASCII cannot be UTF-16) and x-user-defined means
// windows-1252. nullopt when none is found.
std::optional<Encoding> PrescanForEncoding(std::string_view bytes);

// The encoding a <meta> content value such as "text/html; charset=EUC-JP"
// names, quoted or not.
std::optional<Encoding> EncodingFromMetaContent(std::string_view content);

}  // namespace webcrate::encoding
