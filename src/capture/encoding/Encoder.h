// Writing text in a legacy encoding, one character at a time, so a caller
// can substitute what the encoding cannot represent.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

class TextEncoder {
 public:
  // Writes `encoding`'s output encoding (UTF-8 for UTF-16 and replacement).
  // Throws std::runtime_error when the C library cannot convert it.
  explicit TextEncoder(Encoding encoding);
  ~TextEncoder();
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;

  Encoding encoding() const { return encoding_; }

  // Appends the bytes of `code_point` (a Unicode scalar value). False when
  // the encoding has none; `out` may then have gained the bytes that return
  // a stateful encoding to ASCII, so ASCII may follow.
  bool Encode(char32_t code_point, std::string& out);
  // Appends what ends the text (ISO-2022-JP's return to ASCII).
  void Finish(std::string& out);

 private:
  struct Tables;
  Encoding encoding_;
  std::unique_ptr<Tables> tables_;
};

}  // namespace webcrate::encoding
