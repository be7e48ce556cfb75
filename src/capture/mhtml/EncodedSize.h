// Output sizes of the body encoders, so a caller can reserve once.
#pragma once

#include <cstddef>
#include <string_view>

namespace webcrate::mhtml {

// Exact length of AppendBase64's output for `byte_count` input bytes.
std::size_t Base64EncodedSize(std::size_t byte_count);

// An upper bound on the length of AppendQuotedPrintable's output; it is never
// exceeded, so reserving it means the encoder never reallocates.
std::size_t QuotedPrintableSizeBound(std::string_view bytes);

}  // namespace webcrate::mhtml
