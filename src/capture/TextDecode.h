// Decoding text in a declared charset, for what we show (a title), never
// for what we store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webcrate::capture {

// `bytes` in `charset` as UTF-8; nullopt when the charset is unknown or the
// bytes do not decode. A character cut off at the end is dropped.
std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& charset);

// True for labels of UTF-8 and of charsets whose ASCII bytes mean ASCII
// but are not UTF-8 either (so a UTF-8 reading would be wrong).
bool IsUtf8Label(std::string_view charset);

}  // namespace webcrate::capture
