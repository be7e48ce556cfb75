/*
 * Maps pointers to characters and back by passing through Shift_JIS byte pairs, which CP932 can
 * convert.
 */
#include "capture/encoding/Jis0208.h"

#include <string>

namespace webcrate::encoding {

Jis0208::Jis0208() : decoder_("UCS-4LE", "CP932"), encoder_("CP932", "UCS-4LE") {}

// A lead covers 188 trails, and the offsets close the gaps at leads 0xA0-0xDF and trail 0x7F: 0x82
// 0xA0 gives 188 + 95 = 283. A lead below 0x81 or a trail below 0x40 must not be passed.
size_t ShiftJisPointer(unsigned char lead, unsigned char trail) {
  const size_t lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
  const size_t trail_offset = trail < 0x7F ? 0x40 : 0x41;
  return (lead - lead_offset) * 188 + trail - trail_offset;
}

std::optional<char32_t> Jis0208::CodePoint(size_t pointer) {
  const size_t lead = pointer / 188, trail = pointer % 188;
  // The same sum undone: 283 splits into 1 and 95, giving 0x82 0xA0.
  const char bytes[2] = {static_cast<char>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
                         static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41))};
  std::u32string code_points;
  if (!decoder_.Decode(std::string_view(bytes, 2), code_points) || code_points.size() != 1) return std::nullopt;
  return code_points[0];
}

std::optional<size_t> Jis0208::Pointer(char32_t code_point) {
  std::string bytes;
  // One-byte forms such as ASCII have no pointer.
  if (!encoder_.Encode(code_point, bytes) || bytes.size() != 2) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]), trail = static_cast<unsigned char>(bytes[1]);
  if (lead < 0x81 || trail < 0x40) return std::nullopt;
  return ShiftJisPointer(lead, trail);
}

}  // namespace webcrate::encoding
