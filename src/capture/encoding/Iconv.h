// The C library's iconv, for the tables of the legacy encodings: each call
// converts one complete character, so the decoders keep control of how
// malformed input is split and replaced. Internal to this library.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace webcrate::encoding {

class IconvConverter {
 public:
  // Throws std::runtime_error when the C library has no such conversion.
  IconvConverter(const char* to, const char* from);
  ~IconvConverter();
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  // `bytes` (one character) as code points, from the initial shift state;
  // false when they do not convert completely.
  bool Decode(std::string_view bytes, std::u32string& code_points);

  // `code_point` in the target encoding, appended to `out` after any shift
  // sequence it needs; false (and `out` unchanged) when it has no form there.
  bool Encode(char32_t code_point, std::string& out);
  // Appends what returns the target encoding to its initial state.
  void EncodeReset(std::string& out);

 private:
  iconv_t cd_;
};

}  // namespace webcrate::encoding
