#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "capture/mhtml/EncodedSize.h"
#include "capture/mhtml/Encoders.h"
#include "capture/text/ReleasedPages.h"

namespace webcrate::mhtml {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: one lookup per half of a
// 3-byte group instead of four, which is what keeps this at memory speed.
constexpr auto kPairs = [] {
  std::array<char, 4096 * 2> pairs{};
  for (std::size_t v = 0; v < 4096; ++v) {
    pairs[2 * v] = kAlphabet[v >> 6];
    pairs[2 * v + 1] = kAlphabet[v & 63];
  }
  return pairs;
}();

constexpr std::size_t kBytesPerLine = 57;  // 76 characters
constexpr std::size_t kGroupsPerLine = kBytesPerLine / 3;
static_assert(kGroupsPerLine % 2 == 1, "a line is double groups and one single");

inline char* EncodeGroup(const unsigned char* in, char* out) {
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
  std::memcpy(out + 2, &kPairs[2 * (v & 0xFFF)], 2);
  return out + 4;
}

// Six bytes to eight characters from one 8-byte load; reads two bytes past
// the group, so callers keep it away from the end of the input.
inline char* EncodeTwoGroups(const unsigned char* in, char* out) {
  std::uint64_t v;
  std::memcpy(&v, in, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(out, &kPairs[2 * ((v >> 52) & 0xFFF)], 2);
  std::memcpy(out + 2, &kPairs[2 * ((v >> 40) & 0xFFF)], 2);
  std::memcpy(out + 4, &kPairs[2 * ((v >> 28) & 0xFFF)], 2);
  std::memcpy(out + 6, &kPairs[2 * ((v >> 16) & 0xFFF)], 2);
  return out + 8;
}

inline char* EndLine(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

}  // namespace

std::size_t Base64EncodedSize(std::size_t byte_count) {
  const std::size_t chars = (byte_count + 2) / 3 * 4;
  const std::size_t lines = (byte_count + kBytesPerLine - 1) / kBytesPerLine;
  return chars + 2 * lines;
}

void AppendBase64(std::string_view bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + Base64EncodedSize(bytes.size()));
  char* p = out.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());

  for (std::size_t line = bytes.size() / kBytesPerLine; line > 0; --line) {
    // 57 bytes are nine double groups and one single; the single goes last
    // so the 8-byte loads stay inside this line's bytes.
    for (std::size_t g = 0; g < kGroupsPerLine / 2; ++g) {
      p = EncodeTwoGroups(in, p);
      in += 6;
    }
    p = EncodeGroup(in, p);
    in += 3;
    p = EndLine(p);
  }

  const std::size_t rest = bytes.size() % kBytesPerLine;
  if (rest == 0) return;
  for (std::size_t g = rest / 3; g > 0; --g) {
    p = EncodeGroup(in, p);
    in += 3;
  }
  switch (rest % 3) {
    case 1:
      p[0] = kAlphabet[in[0] >> 2];
      p[1] = kAlphabet[(in[0] & 3) << 4];
      p[2] = '=';
      p[3] = '=';
      p += 4;
      break;
    case 2:
      p[0] = kAlphabet[in[0] >> 2];
      p[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
      p[2] = kAlphabet[(in[1] & 15) << 2];
      p[3] = '=';
      p += 4;
      break;
    default:
      break;
  }
  EndLine(p);
}

void AppendBase64Consuming(std::string&& bytes, std::string& out) {
  // Whole lines at a time, which encode exactly as they would in one piece.
  constexpr std::size_t kSlice = text::kReleaseStep / kBytesPerLine * kBytesPerLine;
  const std::string_view all(bytes);
  for (std::size_t at = 0; at < all.size(); at += kSlice) {
    AppendBase64(all.substr(at, kSlice), out);
    text::ReleasePages(bytes, at, at + kSlice);
  }
  std::string().swap(bytes);
}

}  // namespace webcrate::mhtml
