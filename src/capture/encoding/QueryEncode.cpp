/*
 * Rewrites a URL query in the target encoding, one code point at a time, and percent-escapes the
 * resulting bytes. One encoder serves the whole query, and its Finish must come after the last
 * character.
 */
#include "capture/encoding/QueryEncode.h"

#include "capture/encoding/Decode.h"
#include "capture/encoding/Encoder.h"

namespace webcrate::encoding {
namespace {

bool IsSpecial(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ftp" || scheme == "ws" ||
         scheme == "wss";
}

bool NeedsEscape(unsigned char b, bool special) {
  // Controls, space, DEL and bytes from 0x80 up are escaped. Escaping works on encoded bytes, so a
  // multibyte character's trail byte such as 0x41 stays a plain letter.
  if (b < 0x21 || b > 0x7E) return true;
  return b == '"' || b == '#' || b == '<' || b == '>' || (special && b == '\'');
}

void AppendEscaped(std::string& out, std::string_view bytes, bool special) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0xE3 would be negative and index outside kHex.
    const auto b = static_cast<unsigned char>(ch);
    if (NeedsEscape(b, special)) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

// The code point of the well-formed UTF-8 sequence at `at`, advancing past it.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const auto b = static_cast<unsigned char>(text[at]);
  // The lead byte alone gives the length, so the input must be well formed. E2 98 83 yields 0x2,
  // then 0x98, then 0x2603.
  const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  at += length;
  return c;
}

}  // namespace

std::string EncodeQuery(std::string_view query, Encoding encoding, std::string_view scheme) {
  const bool special = IsSpecial(scheme);
  if (!special || scheme == "ws" || scheme == "wss") encoding = Encoding::kUtf8;
  // Malformed UTF-8 is read as U+FFFD, as the parser would have read it.
  const DecodedText decoded = Decode(query, Encoding::kUtf8);
  const std::string_view text = decoded.text();
  std::string out;
  out.reserve(text.size());
  TextEncoder encoder(encoding);
  std::string bytes;
  for (size_t at = 0; at < text.size();) {
    bytes.clear();
    const char32_t c = NextCodePoint(text, at);
    const bool encoded = encoder.Encode(c, bytes);
    AppendEscaped(out, bytes, special);
    // Appended already escaped, because AppendEscaped would leave '&' and ';' bare. An unencodable
    // U+2603 becomes %26%239731%3B.
    if (!encoded) out += "%26%23" + std::to_string(static_cast<unsigned long>(c)) + "%3B";
  }
  bytes.clear();
  encoder.Finish(bytes);
  AppendEscaped(out, bytes, special);
  return out;
}

}  // namespace webcrate::encoding
