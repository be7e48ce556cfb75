// The JIS X 0208 table browsers share between Shift_JIS, EUC-JP and
// ISO-2022-JP, addressed by row * 94 + cell ("pointer"), read through CP932.
// Internal to this library.
#pragma once

#include <cstddef>
#include <optional>

#include "capture/encoding/Iconv.h"

namespace webcrate::encoding {

// Pointers at or above this are the Shift_JIS user-defined area and the
// IBM rows, which EUC-JP and ISO-2022-JP cannot address.
inline constexpr size_t kJis0208Rows94 = 94 * 94;

class Jis0208 {
 public:
  Jis0208();

  std::optional<char32_t> CodePoint(size_t pointer);
  // The pointer Shift_JIS writes `code_point` with.
  std::optional<size_t> Pointer(char32_t code_point);

 private:
  IconvConverter decoder_;
  IconvConverter encoder_;
};

// The Shift_JIS pointer of a lead and trail byte.
size_t ShiftJisPointer(unsigned char lead, unsigned char trail);

}  // namespace webcrate::encoding
