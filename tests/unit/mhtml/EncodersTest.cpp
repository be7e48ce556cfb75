#include "capture/mhtml/Encoders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "capture/mhtml/EncodedSize.h"
#include "capture/text/ReleasedPages.h"
#include "GMimeSupport.h"

namespace webcrate::mhtml {
namespace {

using testing::AllByteValues;
using testing::DecodeBase64;
using testing::DecodeQuotedPrintable;
using testing::IsWrappedBody;
using testing::Lines;

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(engine() & 0xFF);
  return bytes;
}

// Text made mostly of the bytes quoted-printable must take care with, so that
// escapes, breaks and whitespace land at every column.
std::string AwkwardText(std::size_t n, unsigned seed) {
  static constexpr char kPieces[] = {'a', 'b', ' ', '\t', '\r', '\n', '=', '\xFF', '\0', '.', '-'};
  std::mt19937 engine(seed);
  std::string text(n, '\0');
  for (char& c : text) c = kPieces[engine() % sizeof kPieces];
  return text;
}

struct Named {
  const char* name;
  std::string bytes;
};

// Inputs both encoders must carry through unchanged.
std::vector<Named> RoundTripInputs() {
  std::vector<Named> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"lone LF", "\n"},
      {"lone CR", "\r"},
      {"CRLF", "\r\n"},
      {"LF CR", "\n\r"},
      {"CR CR LF", "\r\r\n"},
      {"LF line ends", "body {\n  color: red;\n}\n"},
      {"trailing spaces before breaks", "a  \r\nb\t\r\n \r\n\t"},
      {"trailing space at end", "end "},
      {"equals signs", "a=b==c=\r\n=3D="},
      {"NUL and DEL", std::string("\0\x7F\0", 3)},
      {"all byte values", AllByteValues()},
      {"all byte values twice", AllByteValues() + AllByteValues()},
      {"long plain line", std::string(1000, 'q')},
      {"long line of spaces", std::string(300, ' ')},
      {"long line of escapes", std::string(300, '\xE9')},
      {"binary", RandomBytes(10007, 1)},
      {"awkward text", AwkwardText(20000, 2)},
      {"awkward text over several output blocks", AwkwardText(70000, 3)},
      {"binary over several output blocks", RandomBytes(50000, 4)},
  };
  // An escape or a break at every column around the line limit.
  for (std::size_t k = 70; k <= 80; ++k) {
    for (const char* tail : {"=", "\xFF", " \r\n", "\r\n", " ", "\n"}) {
      inputs.push_back({"near line limit", std::string(k, 'a') + tail + std::string(k, 'b')});
    }
  }
  return inputs;
}

TEST(QuotedPrintable, EncodesTheseExactly) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "=\r\n"},
      {"abc", "abc=\r\n"},
      {"line\r\n", "line\r\n=\r\n"},
      {"a\r\nb", "a\r\nb=\r\n"},
      {"a\nb", "a=0Ab=\r\n"},
      {"a\rb", "a=0Db=\r\n"},
      {"\r\r\n", "=0D\r\n=\r\n"},
      {"x = y", "x =3D y=\r\n"},
      {"end \r\n", "end=20\r\n=\r\n"},
      {"tab\t\r\n", "tab=09\r\n=\r\n"},
      {"two  \r\n", "two =20\r\n=\r\n"},
      {"mid dle\tok", "mid dle\tok=\r\n"},
      {"caf\xC3\xA9", "caf=C3=A9=\r\n"},
      {std::string("\0\x7F", 2), "=00=7F=\r\n"},
      {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a') + "=\r\n"},
      // An escape that does not fit moves whole to the next line.
      {std::string(74, 'a') + "=", std::string(74, 'a') + "=\r\n=3D=\r\n"},
      {std::string(72, 'a') + "=", std::string(72, 'a') + "=3D=\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendQuotedPrintable(c.in, out);
    EXPECT_EQ(out, c.out) << "input: " << c.in;
  }
}

TEST(QuotedPrintable, RoundTripsThroughGMime) {
  for (const Named& input : RoundTripInputs()) {
    std::string out;
    AppendQuotedPrintable(input.bytes, out);
    EXPECT_TRUE(IsWrappedBody(out)) << input.name;
    EXPECT_EQ(DecodeQuotedPrintable(out), input.bytes) << input.name;
    EXPECT_LE(out.size(), QuotedPrintableSizeBound(input.bytes)) << input.name;
  }
}

TEST(QuotedPrintable, LeavesNoExposedWhitespaceOrSplitEscape) {
  for (const Named& input : RoundTripInputs()) {
    std::string out;
    AppendQuotedPrintable(input.bytes, out);
    for (const std::string_view line : Lines(out)) {
      if (line.empty()) continue;
      EXPECT_NE(line.back(), ' ') << input.name;
      EXPECT_NE(line.back(), '\t') << input.name;
      // "=" may end a line only as a soft break, never as part of "=XX".
      const std::size_t eq = line.rfind('=');
      if (eq != std::string_view::npos) {
        EXPECT_TRUE(eq == line.size() - 1 || eq + 3 <= line.size()) << input.name << ": " << line;
      }
    }
    // "=" is only ever followed by a hex digit or CRLF, so "=_" (which our
    // boundary holds) cannot appear.
    EXPECT_EQ(out.find("=_"), std::string::npos) << input.name;
  }
}

// The rules above one byte at a time, written for reading, not speed: the
// encoder copies runs of plain bytes at once and must land on the same
// bytes at every column.
std::string QuotedPrintableByteAtATime(std::string_view in) {
  constexpr std::size_t kMax = 75;
  std::string out, line;
  const auto hex = [](unsigned char b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{'=', kDigits[b >> 4], kDigits[b & 15]};
  };
  const auto escape_exposed_blank = [&] {
    if (line.empty() || (line.back() != ' ' && line.back() != '\t')) return;
    const auto blank = static_cast<unsigned char>(line.back());
    line.pop_back();
    if (line.size() + 3 > kMax) out += std::exchange(line, "") + "=\r\n";
    line += hex(blank);
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
      escape_exposed_blank();
      out += std::exchange(line, "") + "\r\n";
      ++i;
      continue;
    }
    const bool plain = (b >= 33 && b <= 126 && b != '=') || b == ' ' || b == '\t';
    const std::string code = plain ? std::string(1, static_cast<char>(b)) : hex(b);
    if (line.size() + code.size() > kMax) out += std::exchange(line, "") + "=\r\n";
    line += code;
  }
  escape_exposed_blank();
  return out + line + "=\r\n";
}

// Markup as pages hold it: runs of plain text of every length between
// attributes, LF line ends, indentation and a little UTF-8.
std::string MarkupText(std::size_t n, unsigned seed) {
  static constexpr std::string_view kPieces[] = {
      "<span class=\"kw\">", "</span>", "\n", "    ", "fn ", "avx512_mask_add_epi32", "(a, b)",
      "caf\xC3\xA9", " \r\n", "\t", "x", "=", "&amp;", "0123456789abcdefghijklmnopqrstuvwxyz"};
  std::mt19937 engine(seed);
  std::string text;
  while (text.size() < n) text += kPieces[engine() % std::size(kPieces)];
  return text;
}

TEST(QuotedPrintable, MatchesAByteAtATimeEncoder) {
  std::vector<Named> inputs = RoundTripInputs();
  for (unsigned seed = 1; seed <= 20; ++seed) inputs.push_back({"markup", MarkupText(5000, seed)});
  // A run of plain bytes ending at every offset in the last 16 of the input.
  for (std::size_t k = 0; k < 40; ++k) inputs.push_back({"run near the end", std::string(k, 'r') + "=" + std::string(k % 7, ' ')});
  for (const Named& input : inputs) {
    std::string out;
    AppendQuotedPrintable(input.bytes, out);
    EXPECT_EQ(out, QuotedPrintableByteAtATime(input.bytes)) << input.name;
  }
}

// What the archive writer relies on: once the bound is reserved, the
// output grows inside it, and into a buffer reserved or not the bytes are
// the same.
TEST(QuotedPrintable, StaysInsideAReservedBound) {
  for (const Named& input : RoundTripInputs()) {
    std::string unreserved = "head";
    AppendQuotedPrintable(input.bytes, unreserved);
    std::string reserved = "head";
    reserved.reserve(reserved.size() + QuotedPrintableSizeBound(input.bytes));
    const char* const buffer = reserved.data();
    AppendQuotedPrintable(input.bytes, reserved);
    EXPECT_EQ(reserved.data(), buffer) << input.name << ": reallocated";
    EXPECT_EQ(reserved, unreserved) << input.name;
  }
}

// The consuming encoders give the input's memory back as they go; pages
// given back read as zeros, so a byte read after that shows in the output.
TEST(Encoders, ConsumingTheInputGivesTheSameOutput) {
  const std::string inputs[] = {MarkupText(3 * text::kReleaseStep + 999, 7),
                                RandomBytes(2 * text::kReleaseStep + 5, 8), "small"};
  for (const std::string& input : inputs) {
    std::string expected = "head", out = "head";
    AppendQuotedPrintable(input, expected);
    std::string consumed = input;
    AppendQuotedPrintableConsuming(std::move(consumed), out);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(consumed.empty());  // NOLINT(bugprone-use-after-move)

    expected = out = "head";
    AppendBase64(input, expected);
    consumed = input;
    AppendBase64Consuming(std::move(consumed), out);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(consumed.empty());  // NOLINT(bugprone-use-after-move)
  }
}

TEST(QuotedPrintable, AppendsAfterExistingText) {
  std::string out = "kept";
  AppendQuotedPrintable("a\n", out);
  EXPECT_EQ(out, "kepta=0A=\r\n");
}

TEST(Base64, EncodesTheseExactly) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"f", "Zg==\r\n"},
      {"fo", "Zm8=\r\n"},
      {"foo", "Zm9v\r\n"},
      {"foob", "Zm9vYg==\r\n"},
      {"fooba", "Zm9vYmE=\r\n"},
      {"foobar", "Zm9vYmFy\r\n"},
      {"\xFF\xFE\xFD", "//79\r\n"},
      {std::string(57, '\0'), std::string(76, 'A') + "\r\n"},
      {std::string(58, '\0'), std::string(76, 'A') + "\r\nAA==\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendBase64(c.in, out);
    EXPECT_EQ(out, c.out) << "input size " << c.in.size();
  }
}

TEST(Base64, RoundTripsThroughGMime) {
  std::vector<Named> inputs = RoundTripInputs();
  // Every tail length against the 57-byte line.
  for (std::size_t n = 0; n <= 3 * 57 + 2; ++n) inputs.push_back({"size sweep", RandomBytes(n, n)});
  inputs.push_back({"large", RandomBytes(1 << 20, 3)});
  for (const Named& input : inputs) {
    std::string out;
    AppendBase64(input.bytes, out);
    EXPECT_TRUE(IsWrappedBody(out)) << input.name << " " << input.bytes.size();
    EXPECT_EQ(out.size(), Base64EncodedSize(input.bytes.size())) << input.name;
    const std::vector<std::string_view> lines = Lines(out);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      ASSERT_EQ(lines[i].size(), 76u) << input.name << " line " << i;
    }
    EXPECT_EQ(DecodeBase64(out), input.bytes) << input.name << " " << input.bytes.size();
  }
}

TEST(Base64, AppendsAfterExistingText) {
  std::string out = "kept";
  AppendBase64("foo", out);
  EXPECT_EQ(out, "keptZm9v\r\n");
}

}  // namespace
}  // namespace webcrate::mhtml
