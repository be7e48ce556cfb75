// Byte-order marks, which name the encoding of the bytes after them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

struct Bom {
  Encoding encoding;  // UTF-8, UTF-16LE or UTF-16BE
  size_t length;      // 3 or 2 bytes
};

// The BOM `bytes` start with, if any.
std::optional<Bom> SniffBom(std::string_view bytes);

}  // namespace webcrate::encoding
