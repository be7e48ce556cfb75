// Reading a few bytes of text as one machine word: short names are
// compared and hashed with a load or two instead of a loop over their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace webcrate::text {

// The `n` bytes at `p` (n at most 8) as a word, byte i in bits 8i on a
// little-endian machine, zero above them.
inline uint64_t LoadBytes(const char* p, size_t n) {
  uint64_t v = 0;
  std::memcpy(&v, p, n);
  return v;
}

// Whether two texts of the same size `n`, at most 16 bytes, hold the same
// bytes: a few loads, two of them overlapping when n is not 4, 8 or 16.
inline bool SameShortBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) return LoadBytes(a, 8) == LoadBytes(b, 8) && LoadBytes(a + n - 8, 8) == LoadBytes(b + n - 8, 8);
  if (n >= 4) return LoadBytes(a, 4) == LoadBytes(b, 4) && LoadBytes(a + n - 4, 4) == LoadBytes(b + n - 4, 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace webcrate::text
