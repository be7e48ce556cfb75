#include "capture/encoding/Decoders.h"

#include <cstdint>

namespace webcrate::encoding {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
size_t SequenceLength(std::string_view in, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  const unsigned char b = byte(at);
  if (b < 0x80) return 1;
  size_t needed;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k <= needed; ++k) {
    if (at + k >= in.size()) return 0;
    const unsigned char c = byte(at + k);
    if (c < lower || c > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

// The bytes a malformed sequence at `at` spans: its lead and every
// continuation byte that could still have completed it.
size_t MalformedLength(std::string_view in, size_t at) {
  const unsigned char b = static_cast<unsigned char>(in[at]);
  size_t needed;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
  } else {
    return 1;
  }
  size_t length = 1;
  while (length <= needed && at + length < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[at + length]);
    if (c < lower || c > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return length;
}

}  // namespace

size_t AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return 1;
  }
  if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return 2;
  }
  if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return 3;
  }
  out.push_back(static_cast<char>(0xF0 | (c >> 18)));
  out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  return 4;
}

size_t ValidUtf8Prefix(std::string_view in) {
  size_t at = 0;
  while (at < in.size()) {
    // Plain ASCII is most of any page; skip it eight bytes at a time.
    while (at + 8 <= in.size()) {
      uint64_t word = 0;
      for (size_t k = 0; k < 8; ++k) word |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + k])) << (8 * k);
      if (word & 0x8080808080808080ull) break;
      at += 8;
    }
    if (at >= in.size()) break;
    const size_t length = SequenceLength(in, at);
    if (length == 0) return at;
    at += length;
  }
  return in.size();
}

void DecodeUtf8(std::string_view in, size_t from, DecodeOutput& out) {
  size_t at = from;
  while (at < in.size()) {
    const size_t valid = ValidUtf8Prefix(in.substr(at));
    out.PutVerbatim(at, in.substr(at, valid));
    at += valid;
    if (at >= in.size()) break;
    const size_t bad = MalformedLength(in, at);
    out.PutError(at, bad);
    at += bad;
  }
}

void DecodeUtf16(std::string_view in, size_t from, bool big_endian, DecodeOutput& out) {
  auto unit_at = [&](size_t i) {
    const char32_t a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t at = from;
  while (at + 1 < in.size()) {
    const char32_t unit = unit_at(at);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 3 < in.size()) {
        const char32_t trail = unit_at(at + 2);
        if (trail >= 0xDC00 && trail <= 0xDFFF) {
          out.Put(at, 4, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
          at += 4;
          continue;
        }
        // The unit after a lone lead surrogate is read again on its own.
        out.PutError(at, 2);
        at += 2;
        continue;
      }
      // A lead surrogate at the end, with or without a stray byte after it.
      out.PutError(at, in.size() - at);
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.PutError(at, 2);
    } else {
      out.Put(at, 2, unit);
    }
    at += 2;
  }
  if (at < in.size()) out.PutError(at, 1);
}

}  // namespace webcrate::encoding
