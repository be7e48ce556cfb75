#include "capture/encoding/Decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webcrate::encoding {
namespace {

// One character (or one malformed stretch, or an escape that makes no
// text) of an input: its bytes and the UTF-8 it must decode to.
struct Piece {
  std::string bytes;
  std::string text;
};

struct DecodeCase {
  const char* name;
  Encoding encoding;
  std::vector<Piece> pieces;
};

using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";

std::vector<DecodeCase> Cases() {
  return {
      {"Windows1252", Encoding::kWindows1252,
       {{"a", "a"}, {"\xE9", "é"}, {"\x80", "€"}, {"\x81", "\xC2\x81"}, {"\x8D", "\xC2\x8D"}, {"\x9D", "\xC2\x9D"},
        {"\x9F", "Ÿ"}, {"z", "z"}}},
      {"Windows1253RefusesItsHoles", Encoding::kWindows1253, {{"\xAA", kFffd}, {"\x81", "\xC2\x81"}, {"\xE1", "α"}}},
      {"Koi8UShortU", Encoding::kKoi8U, {{"\xAE", "ў"}, {"\xBE", "Ў"}, {"\xC1", "а"}}},
      {"XUserDefined", Encoding::kXUserDefined, {{"A", "A"}, {"\x80", "\xEF\x9E\x80"}, {"\xFF", "\xEF\x9F\xBF"}}},
      {"ShiftJisSecondByteBackslash", Encoding::kShiftJis,
       {{"/", "/"}, {"\x95\x5C", "表"}, {"\x83\x5C", "ソ"}, {"\x94\x5C", "能"}, {"\\", "\\"}, {"\x82\xA0", "あ"},
        {"\xB1", "ｱ"}, {"\x80", "\xC2\x80"}, {"\x81\x60", "～"}, {"\x87\x40", "①"}, {"\xF0\x40", "\xEE\x80\x80"}}},
      {"ShiftJisMalformed", Encoding::kShiftJis,
       // An unmapped pair with an ASCII second byte spoils only the lead.
       {{"\x85", kFffd}, {"\x40", "@"}, {"\x85\xA0", kFffd}, {"\xA0", kFffd}, {"\xFD", kFffd}, {"\x82", kFffd}}},
      {"EucJp", Encoding::kEucJp,
       {{"\xA4\xA2", "あ"}, {"\x8E\xB1", "ｱ"}, {"\x8F\xB0\xA1", "丂"}, {"\xA1\xC1", "～"}, {"\xAD\xA1", "①"},
        {"a", "a"}, {"\x8E", kFffd}, {"A", "A"}, {"\xA4\xFF", kFffd}, {"\xA4", kFffd}}},
      {"Iso2022Jp", Encoding::kIso2022Jp,
       {{"a", "a"}, {"\x1B$B", ""}, {"\x30\x21", "亜"}, {"\x24\x22", "あ"}, {"\x1B(B", ""}, {"b", "b"},
        {"\x1B(J", ""}, {"\\", "¥"}, {"\x1B(I", ""}, {"\x31", "ｱ"}, {"\x1B(B", ""}, {"\x1B", kFffd}, {"X", "X"}}},
      {"EucKrUnifiedHangul", Encoding::kEucKr,
       {{"\xC7\xD1", "한"}, {"\x81\x41", "갂"}, {"\x80", kFffd}, {"\xC7", kFffd}, {" ", " "}}},
      {"Big5", Encoding::kBig5,
       {{"\xA4\xA4", "中"}, {"\x88\x62", "Ê̄"}, {"\x88\x64", "Ê̌"}, {"\xA1\x45", "‧"}, {"\xA3\xC0", "␀"},
        {"\x87\x40", "䏰"}, {"\xFF", kFffd}}},
      {"GbkReadAsGb18030", Encoding::kGbk,
       {{"\xD6\xD0", "中"}, {"\x80", "€"}, {"\x81\x30\x81\x30", "\xC2\x80"}, {"\xFF", kFffd}, {"\xA3\xA0", "\xE3\x80\x80"}}},
      {"Gb18030FourByte", Encoding::kGb18030,
       {{"\x94\x39\xFC\x36", "😀"}, {"\x81", kFffd}, {"0", "0"}, {" ", " "},  // bad third byte
        {"\xFE\x51", "\xEE\xA0\x96"}, {"\x81\x30\x81", kFffd}}},
      {"Utf16Le", Encoding::kUtf16Le,
       {{"a\0"s, "a"}, {"\xE9\0"s, "é"}, {"\x3D\xD8\x00\xDE"s, "😀"}, {"\x00\xDC"s, kFffd}, {"\x3D\xD8", kFffd},
        {"b\0"s, "b"}, {"c", kFffd}}},
      {"Utf16Be", Encoding::kUtf16Be, {{"\0a"s, "a"}, {"\xD8\x3D\xDE\x00"s, "😀"}, {"\xD8\x3D", kFffd}}},
      {"Utf8Malformed", Encoding::kUtf8,
       {{"a", "a"}, {"\xC3\xA9", "é"}, {"\xE2\x82", kFffd}, {"b", "b"}, {"\xF0\x9F\x98", kFffd}, {"\xF0\x9F\x98\x80", "😀"},
        {"\xC0", kFffd}, {"\xAF", kFffd}, {"\xED", kFffd}, {"\xA0", kFffd}, {"\x80", kFffd}, {"\xE2\x82", kFffd}}},
      {"Replacement", Encoding::kReplacement, {{"any\x80thing", kFffd}}},
  };
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// The text is each piece's text in order, and every piece's text maps back
// to exactly its own bytes.
TEST_P(DecodeTable, DecodesEachPieceAndMapsItBack) {
  const DecodeCase& c = GetParam();
  std::string bytes, expected;
  for (const Piece& p : c.pieces) {
    bytes += p.bytes;
    expected += p.text;
  }
  const DecodedText decoded = Decode(bytes, c.encoding);
  ASSERT_EQ(decoded.text(), expected);
  EXPECT_EQ(decoded.encoding(), c.encoding);
  size_t text_at = 0, original_at = 0;
  for (const Piece& p : c.pieces) {
    if (!p.text.empty()) {
      const ByteRange range = decoded.map().OriginalRange(text_at, text_at + p.text.size());
      EXPECT_EQ(range, (ByteRange{original_at, original_at + p.bytes.size()})) << "piece at byte " << original_at;
      EXPECT_EQ(decoded.map().OriginalOffset(text_at), original_at);
    }
    text_at += p.text.size();
    original_at += p.bytes.size();
  }
  EXPECT_EQ(decoded.map().OriginalOffset(text_at), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Encodings, DecodeTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& param_info) { return std::string(param_info.param.name); });

TEST(Decode, ValidUtf8IsNotCopied) {
  const std::string bytes = "<p>caf\xC3\xA9</p>";
  const DecodedText decoded = Decode(bytes, Encoding::kUtf8);
  EXPECT_TRUE(decoded.borrowed());
  EXPECT_EQ(decoded.text().data(), bytes.data());
  EXPECT_EQ(decoded.map().run_count(), 1u);
  EXPECT_EQ(decoded.map().OriginalRange(3, 8), (ByteRange{3, 8}));
}

TEST(Decode, BomPicksTheEncodingAndIsLeftOut) {
  const std::string utf8 = "\xEF\xBB\xBFh\xC3\xA9";
  const DecodedText a = Decode(utf8, Encoding::kShiftJis);
  EXPECT_EQ(a.encoding(), Encoding::kUtf8);
  EXPECT_EQ(a.text(), "hé");
  EXPECT_EQ(a.text().data(), utf8.data() + 3);
  EXPECT_EQ(a.map().OriginalRange(0, 1), (ByteRange{3, 4}));

  const std::string utf16 = std::string("\xFE\xFF\0h", 4);
  const DecodedText b = Decode(utf16, Encoding::kWindows1252);
  EXPECT_EQ(b.encoding(), Encoding::kUtf16Be);
  EXPECT_EQ(b.text(), "h");
  EXPECT_EQ(b.map().OriginalRange(0, 1), (ByteRange{2, 4}));
}

TEST(Decode, EmptyInputAndReplacementOfNothing) {
  EXPECT_EQ(Decode("", Encoding::kReplacement).text(), "");
  EXPECT_EQ(Decode("", Encoding::kShiftJis).text(), "");
  EXPECT_EQ(Decode("", Encoding::kShiftJis).map().OriginalOffset(0), 0u);
}

TEST(Decode, RangesThatCutIntoACharacterWidenToIt) {
  // "a表b" in Shift_JIS: 表 is text bytes 1-3, original bytes 1-2.
  const DecodedText d = Decode("a\x95\x5C" "b", Encoding::kShiftJis);
  ASSERT_EQ(d.text(), "a表b");
  EXPECT_EQ(d.map().OriginalRange(2, 3), (ByteRange{1, 3}));
  EXPECT_EQ(d.map().OriginalRange(0, 2), (ByteRange{0, 3}));
  EXPECT_EQ(d.map().OriginalRange(4, 5), (ByteRange{3, 4}));
  EXPECT_EQ(d.map().OriginalRange(4, 4), (ByteRange{3, 3}));
}

TEST(Decode, LongRunsOfOneKindStayCompact) {
  std::string bytes(10000, 'x');
  for (int i = 0; i < 1000; ++i) bytes += "\x95\x5C";
  bytes += std::string(10000, 'y');
  const DecodedText d = Decode(bytes, Encoding::kShiftJis);
  EXPECT_EQ(d.map().run_count(), 3u);
  EXPECT_EQ(d.map().OriginalOffset(10000 + 3 * 500), 10000u + 2 * 500);
  EXPECT_EQ(d.map().OriginalOffset(10000 + 3 * 1000 + 5), 10000u + 2 * 1000 + 5);
}

}  // namespace
}  // namespace webcrate::encoding
