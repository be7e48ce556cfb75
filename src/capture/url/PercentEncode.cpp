/*
 * Escapes and unescapes bytes of URL text. A table built at compile time holds, for each byte
 * value, one bit per encode set, and the encoders look there to decide whether a byte goes out as
 * it is or as "%XX". '%' is in none of the sets, so text that is already escaped is not escaped
 * twice.
 */
#include "capture/url/PercentEncode.h"

#include <array>
#include <cstdint>

#include "capture/text/Ascii.h"

namespace webcrate::url {
namespace {

// Each set is a superset of the previous one, except the fragment set, which
// branches off the C0 control set. One bit per set in a single table keeps the
// hot path a load and a mask.
constexpr uint8_t Bit(EncodeSet set) { return static_cast<uint8_t>(1u << static_cast<unsigned>(set)); }

// Bits are OR-ed in, so each add only widens the sets a byte belongs to.
constexpr std::array<uint8_t, 256> BuildTable() {
  std::array<uint8_t, 256> table{};
  auto add = [&table](unsigned char c, uint8_t bits) { table[c] |= bits; };
  const uint8_t all = Bit(EncodeSet::kC0Control) | Bit(EncodeSet::kFragment) | Bit(EncodeSet::kQuery) |
                      Bit(EncodeSet::kSpecialQuery) | Bit(EncodeSet::kPath) | Bit(EncodeSet::kUserinfo);
  for (unsigned c = 0; c < 0x20; ++c) add(static_cast<unsigned char>(c), all);
  for (unsigned c = 0x7F; c < 0x100; ++c) add(static_cast<unsigned char>(c), all);

  const uint8_t from_query = Bit(EncodeSet::kQuery) | Bit(EncodeSet::kSpecialQuery) | Bit(EncodeSet::kPath) |
                             Bit(EncodeSet::kUserinfo);
  const uint8_t from_path = Bit(EncodeSet::kPath) | Bit(EncodeSet::kUserinfo);
  const uint8_t fragment = Bit(EncodeSet::kFragment);
  const uint8_t special_query = Bit(EncodeSet::kSpecialQuery);
  const uint8_t userinfo = Bit(EncodeSet::kUserinfo);

  for (unsigned char c : {' ', '"', '<', '>'}) add(c, fragment | from_query);
  // A query keeps the backtick, unlike a fragment or a path.
  add('`', fragment | from_path);
  // A fragment keeps '#', so a second one in a URL stays readable.
  add('#', from_query);
  // This belongs to the special-query set alone: "a'b" becomes "a%27b" there but stays unchanged
  // in a path.
  add('\'', special_query);
  for (unsigned char c : {'?', '^', '{', '}'}) add(c, from_path);
  for (unsigned char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '|'}) add(c, userinfo);
  return table;
}

constexpr std::array<uint8_t, 256> kTable = BuildTable();


}  // namespace

bool InEncodeSet(unsigned char byte, EncodeSet set) { return (kTable[byte] & Bit(set)) != 0; }

void AppendEncoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!InEncodeSet(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  out.push_back(text::HexDigit(byte >> 4));
  out.push_back(text::HexDigit(byte & 0xF));
}

void AppendEncoded(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) AppendEncoded(out, static_cast<unsigned char>(c), set);
}

// Works in one pass and does not look at its output again: "%2541" gives "%41", not "A".
std::string PercentDecode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && text::HexValue(input[i + 1]) >= 0 && text::HexValue(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(text::HexValue(input[i + 1]) * 16 + text::HexValue(input[i + 2])));
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace webcrate::url
