#include "capture/encoding/PairPatches.h"

namespace webcrate::encoding {
namespace {

struct PairPatch {
  bool gb;  // gb18030 and GBK; otherwise Big5
  unsigned pair;
  char32_t code_point;
};

// Found by decoding every pair with both glibc and Chromium.
constexpr PairPatch kPatches[] = {
    // Big5 punctuation, where glibc's Hong Kong table follows older
    // mappings.
    {false, 0xA145, 0x2027}, {false, 0xA14E, 0xFE51}, {false, 0xA15A, 0x2574}, {false, 0xA1C2, 0x00AF},
    {false, 0xA1C3, 0xFFE3}, {false, 0xA1C5, 0x02CD}, {false, 0xA1E3, 0xFF5E}, {false, 0xA1F2, 0x2295},
    {false, 0xA1F3, 0x2299}, {false, 0xA1FE, 0xFF0F}, {false, 0xA3E0, 0x2421},
    // gb18030: browsers keep the 2005 private-use forms of these, and read
    // 0xA3A0 as the ideographic space.
    {true, 0xA3A0, 0x3000}, {true, 0xFE51, 0xE816}, {true, 0xFE52, 0xE817}, {true, 0xFE53, 0xE818},
    {true, 0xFE6C, 0xE831}, {true, 0xFE76, 0xE83B}, {true, 0xFE91, 0xE855},
};

bool IsGb(Encoding e) { return e == Encoding::kGbk || e == Encoding::kGb18030; }

}  // namespace

std::optional<char32_t> PatchedPair(Encoding encoding, unsigned char lead, unsigned char trail) {
  if (!IsGb(encoding) && encoding != Encoding::kBig5) return std::nullopt;
  const unsigned pair = static_cast<unsigned>(lead) << 8 | trail;
  // Big5's control pictures row.
  if (encoding == Encoding::kBig5 && pair >= 0xA3C0 && pair <= 0xA3DF) return 0x2400 + (pair - 0xA3C0);
  for (const PairPatch& p : kPatches) {
    if (p.gb == IsGb(encoding) && p.pair == pair) return p.code_point;
  }
  return std::nullopt;
}

std::optional<unsigned> PatchedPairFor(Encoding encoding, char32_t code_point) {
  if (!IsGb(encoding) && encoding != Encoding::kBig5) return std::nullopt;
  if (encoding == Encoding::kBig5 && code_point >= 0x2400 && code_point <= 0x241F) return 0xA3C0 + (code_point - 0x2400);
  for (const PairPatch& p : kPatches) {
    // The ideographic space is written 0xA1A1, as glibc does.
    if (p.gb == IsGb(encoding) && p.code_point == code_point && code_point != 0x3000) return p.pair;
  }
  return std::nullopt;
}

}  // namespace webcrate::encoding
