// Two-byte forms that glibc's tables read differently from browsers, by
// encoding. Internal to this library.
#pragma once

#include <optional>

#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

// What browsers read bytes `lead`, `trail` as, when glibc disagrees.
std::optional<char32_t> PatchedPair(Encoding encoding, unsigned char lead, unsigned char trail);

// The two bytes browsers write `code_point` with, when glibc disagrees.
std::optional<unsigned> PatchedPairFor(Encoding encoding, char32_t code_point);

}  // namespace webcrate::encoding
