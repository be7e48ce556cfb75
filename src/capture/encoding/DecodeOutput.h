// Where the decoders write: UTF-8 text and its position map, one character
// or one run of ASCII at a time. Internal to the decoders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "capture/encoding/PositionMap.h"
#include "capture/text/Utf8.h"

namespace webcrate::encoding {

using text::AppendUtf8;
using text::kReplacementCharacter;

struct DecodeOutput {
  std::string text;
  PositionMap map;

  // Bytes copied as they are (ASCII, or valid UTF-8), from `original_begin`.
  void PutVerbatim(size_t original_begin, std::string_view bytes) {
    text.append(bytes);
    map.Append(original_begin, bytes.size(), 1, 1);
  }
  // The code points one character of `original_length` bytes stands for.
  void Put(size_t original_begin, size_t original_length, std::u32string_view code_points) {
    size_t length = 0;
    for (char32_t c : code_points) length += AppendUtf8(text, c);
    if (length == 0) return;  // an escape sequence: no text, so no run
    map.Append(original_begin, 1, static_cast<uint32_t>(length), static_cast<uint32_t>(original_length));
  }
  void Put(size_t original_begin, size_t original_length, char32_t code_point) {
    Put(original_begin, original_length, std::u32string_view(&code_point, 1));
  }
  void PutError(size_t original_begin, size_t original_length) {
    Put(original_begin, original_length, kReplacementCharacter);
  }
};

}  // namespace webcrate::encoding
