/*
 * Turns one Unicode character at a time into the bytes of a legacy encoding, or refuses it so the
 * caller can substitute something. The constructor loads just the tables the output encoding
 * needs. Encode then works down from UTF-8, ISO-2022-JP and ASCII to a single-byte search, fixed
 * exceptions and patched pairs, and last to a table lookup whose result is decoded again before it
 * is accepted. ISO-2022-JP keeps its current set between calls, so Finish must come after the last
 * character.
 */
#include "capture/encoding/Encoder.h"

#include <optional>

#include "capture/encoding/Decode.h"
#include "capture/encoding/DecodeOutput.h"
#include "capture/encoding/Decoders.h"
#include "capture/encoding/Iconv.h"
#include "capture/encoding/IconvNames.h"
#include "capture/encoding/Jis0208.h"
#include "capture/encoding/PairPatches.h"

namespace webcrate::encoding {
namespace {

// The multi-byte test is a range over the enum, so kGbk through kEucKr must stay contiguous in
// Encoding; an encoding added outside that range counts as single-byte.
bool IsSingleByte(Encoding e) {
  return e != Encoding::kUtf8 && e != Encoding::kUtf16Be && e != Encoding::kUtf16Le &&
         e != Encoding::kReplacement && !(e >= Encoding::kGbk && e <= Encoding::kEucKr);
}

enum class JisState { kAscii, kRoman, kJis0208 };

}  // namespace

struct TextEncoder::Tables {
  std::array<char32_t, 128> high{};                // single-byte encodings
  std::optional<IconvConverter> converter;         // the iconv-table encodings
  std::optional<Jis0208> jis0208;                  // EUC-JP, ISO-2022-JP
  JisState jis_state = JisState::kAscii;           // ISO-2022-JP
};

TextEncoder::TextEncoder(Encoding encoding) : encoding_(OutputEncodingOf(encoding)), tables_(new Tables) {
  if (IsSingleByte(encoding_)) {
    tables_->high = HighHalf(encoding_);
  } else if (encoding_ == Encoding::kEucJp || encoding_ == Encoding::kIso2022Jp) {
    tables_->jis0208.emplace();
  } else if (encoding_ != Encoding::kUtf8) {
    // UTF-16 and replacement have already become UTF-8 in encoding_, so IconvNameOf is not asked
    // for an encoding without a converter.
    tables_->converter.emplace(IconvNameOf(encoding_), "UCS-4LE");
  }
}

// Defined here because Tables is incomplete in the header, where unique_ptr could not delete it.
TextEncoder::~TextEncoder() = default;

bool TextEncoder::Encode(char32_t c, std::string& out) {
  if (encoding_ == Encoding::kUtf8) {
    AppendUtf8(out, c);
    return true;
  }
  if (encoding_ == Encoding::kIso2022Jp) {
    // Shift sequences go out only when the character needs another set.
    JisState& state = tables_->jis_state;
    auto shift = [&](JisState to) {
      if (state == to) return;
      out += to == JisState::kAscii ? "\x1B(B" : to == JisState::kRoman ? "\x1B(J" : "\x1B$B";
      state = to;
    };
    if (c == 0x0E || c == 0x0F || c == 0x1B) return false;
    // The Roman set matches ASCII except at 0x5C and 0x7E, so other ASCII is written there without
    // a shift.
    if (c < 0x80 && !(state == JisState::kRoman && (c == 0x5C || c == 0x7E))) {
      if (state == JisState::kJis0208) shift(JisState::kAscii);
      out.push_back(static_cast<char>(c));
      return true;
    }
    if (c == 0xA5 || c == 0x203E) {
      shift(JisState::kRoman);
      out.push_back(c == 0xA5 ? '\x5C' : '\x7E');
      return true;
    }
    if (c < 0x80) {  // '\' or '~' while in the Roman set
      shift(JisState::kAscii);
      out.push_back(static_cast<char>(c));
      return true;
    }
    std::optional<size_t> pointer = tables_->jis0208->Pointer(c == 0x2212 ? 0xFF0D : c);
    // The pointer must read back as the same character, which turns away near matches, and must
    // lie in the 94 rows: 8836 would give a first byte of 0x7F.
    if (!pointer || *pointer >= kJis0208Rows94 || tables_->jis0208->CodePoint(*pointer) != (c == 0x2212 ? 0xFF0D : c)) {
      shift(JisState::kAscii);
      return false;
    }
    shift(JisState::kJis0208);
    // Pointer 283 is row 3, cell 1, counted from zero, and gives 0x24 0x22.
    out.push_back(static_cast<char>(*pointer / 94 + 0x21));
    out.push_back(static_cast<char>(*pointer % 94 + 0x21));
    return true;
  }
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return true;
  }
  if (IsSingleByte(encoding_)) {
    for (size_t i = 0; i < 128; ++i) {
      // An unmapped byte holds kUnmapped, which is no Unicode scalar value and so cannot match.
      if (tables_->high[i] == c) {
        out.push_back(static_cast<char>(0x80 + i));
        return true;
      }
    }
    return false;
  }
  // Characters the encodings write by rule rather than by table.
  if (encoding_ == Encoding::kShiftJis || encoding_ == Encoding::kEucJp) {
    // These come back from the decoder as backslash and tilde, so they must return before the
    // read-back test below.
    if (c == 0xA5 || c == 0x203E) {
      out.push_back(c == 0xA5 ? '\x5C' : '\x7E');
      return true;
    }
    if (c >= 0xFF61 && c <= 0xFF9F) {
      if (encoding_ == Encoding::kEucJp) out.push_back('\x8E');
      out.push_back(static_cast<char>(c - 0xFF61 + 0xA1));
      return true;
    }
    // Replacing c itself makes the read-back test below expect U+FF0D.
    if (c == 0x2212) c = 0xFF0D;
  }
  if (encoding_ == Encoding::kShiftJis && c == 0x80) {
    out.push_back('\x80');
    return true;
  }
  if (encoding_ == Encoding::kGbk && c == 0x20AC) {
    out.push_back('\x80');
    return true;
  }
  if (std::optional<unsigned> pair = PatchedPairFor(encoding_, c)) {
    out.push_back(static_cast<char>(*pair >> 8));
    out.push_back(static_cast<char>(*pair & 0xFF));
    return true;
  }
  // Collected apart from out, so a refused character leaves out untouched.
  std::string bytes;
  if (encoding_ == Encoding::kEucJp) {
    std::optional<size_t> pointer = tables_->jis0208->Pointer(c);
    if (!pointer || *pointer >= kJis0208Rows94) return false;
    bytes.push_back(static_cast<char>(*pointer / 94 + 0xA1));
    bytes.push_back(static_cast<char>(*pointer % 94 + 0xA1));
  } else if (!tables_->converter->Encode(c, bytes)) {
    return false;
  }
  // What the converter writes must be what browsers write: no four-byte
  // forms in GBK, no Hong Kong additions (leads below 0xA1) in Big5, no
  // user-defined area in Shift_JIS, and it must read back as the character.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (encoding_ == Encoding::kGbk && bytes.size() != 2) return false;
  if (encoding_ == Encoding::kBig5 && lead < 0xA1) return false;
  if (encoding_ == Encoding::kShiftJis && lead >= 0xF0 && lead <= 0xF9) return false;
  std::string expected;
  AppendUtf8(expected, c);
  if (Decode(bytes, encoding_).text() != expected) return false;
  out += bytes;
  return true;
}

// A second call adds nothing more, and the encoder is back in its starting state for another text.
void TextEncoder::Finish(std::string& out) {
  if (encoding_ == Encoding::kIso2022Jp && tables_->jis_state != JisState::kAscii) {
    out += "\x1B(B";
    tables_->jis_state = JisState::kAscii;
  }
}

}  // namespace webcrate::encoding
