// The decoders behind Decode(), one per family of encodings; each reads
// `in` from `from` to the end. Internal to this library.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "capture/encoding/DecodeOutput.h"
#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

// How many bytes at the start of `in` are well-formed UTF-8.
size_t ValidUtf8Prefix(std::string_view in);

void DecodeUtf8(std::string_view in, size_t from, DecodeOutput& out);
void DecodeUtf16(std::string_view in, size_t from, bool big_endian, DecodeOutput& out);
inline constexpr char32_t kUnmapped = 0xFFFFFFFF;

// What each byte 0x80-0xFF of a single-byte encoding stands for (kUnmapped
// for bytes browsers refuse); bytes below are ASCII in all of them.
std::array<char32_t, 128> HighHalf(Encoding encoding);

// The windows-*, ISO-8859-*, KOI8, Mac, IBM866 and x-user-defined encodings.
void DecodeSingleByte(std::string_view in, size_t from, Encoding encoding, DecodeOutput& out);
// Shift_JIS, EUC-JP, ISO-2022-JP, EUC-KR, Big5, GBK and gb18030.
void DecodeMultiByte(std::string_view in, size_t from, Encoding encoding, DecodeOutput& out);

}  // namespace webcrate::encoding
