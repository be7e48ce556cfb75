// Decoding text in a declared charset, for what we show (a title), never
// for what we store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webcrate::mime {

// `bytes` in `charset` as UTF-8; nullopt when the charset is unknown or the
// bytes do not decode. A character cut off at the end is dropped.
std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& charset);

// True when text in `charset` reads as UTF-8: a UTF-8 label, or none. Not
// for us-ascii, which browsers read as windows-1252.
bool IsUtf8Label(std::string_view charset);

}  // namespace webcrate::mime
