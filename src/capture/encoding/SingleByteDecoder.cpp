#include <array>
#include <string>

#include "capture/encoding/Decoders.h"
#include "capture/encoding/Iconv.h"
#include "capture/encoding/IconvNames.h"

namespace webcrate::encoding {
namespace {

struct Patch {
  Encoding encoding;
  unsigned char byte;
  char32_t code_point;  // kUnmapped: browsers refuse the byte
};

// Bytes glibc's table reads differently from browsers.
constexpr Patch kPatches[] = {
    // Browsers' KOI8-U has the Belarusian short u.
    {Encoding::kKoi8U, 0xAE, 0x045E},
    {Encoding::kKoi8U, 0xBE, 0x040E},
    {Encoding::kMacintosh, 0xC6, 0x2206},  // increment, not the Greek delta
    {Encoding::kMacintosh, 0xF0, 0xF8FF},  // the Apple logo's private-use point
    {Encoding::kWindows1255, 0xCA, 0x05BA},
    {Encoding::kXMacCyrillic, 0xFF, 0x20AC},
};

bool IsWindowsCodePage(Encoding e) {
  return e == Encoding::kWindows874 || (e >= Encoding::kWindows1250 && e <= Encoding::kWindows1258);
}

}  // namespace

std::array<char32_t, 128> HighHalf(Encoding encoding) {
  std::array<char32_t, 128> table;
  if (encoding == Encoding::kXUserDefined) {
    for (size_t i = 0; i < 128; ++i) table[i] = 0xF780 + static_cast<char32_t>(i);
    return table;
  }
  IconvConverter converter("UCS-4LE", IconvNameOf(encoding));
  std::u32string code_points;
  for (size_t i = 0; i < 128; ++i) {
    const char byte = static_cast<char>(0x80 + i);
    table[i] = converter.Decode(std::string_view(&byte, 1), code_points) && code_points.size() == 1
                   ? code_points[0]
                   : kUnmapped;
    // Windows maps the holes of its C1 range to the C1 controls themselves.
    if (table[i] == kUnmapped && i < 0x20 && IsWindowsCodePage(encoding)) table[i] = 0x80 + static_cast<char32_t>(i);
  }
  for (const Patch& patch : kPatches) {
    if (patch.encoding == encoding) table[patch.byte - 0x80] = patch.code_point;
  }
  return table;
}

void DecodeSingleByte(std::string_view in, size_t from, Encoding encoding, DecodeOutput& out) {
  const std::array<char32_t, 128> high = HighHalf(encoding);
  size_t at = from;
  while (at < in.size()) {
    size_t ascii_end = at;
    while (ascii_end < in.size() && static_cast<unsigned char>(in[ascii_end]) < 0x80) ++ascii_end;
    out.PutVerbatim(at, in.substr(at, ascii_end - at));
    at = ascii_end;
    if (at >= in.size()) break;
    const char32_t c = high[static_cast<unsigned char>(in[at]) - 0x80];
    if (c == kUnmapped) {
      out.PutError(at, 1);
    } else {
      out.Put(at, 1, c);
    }
    ++at;
  }
}

}  // namespace webcrate::encoding
