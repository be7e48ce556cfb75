/*
 * Makes file names out of page titles and addresses. SafeTitle replaces unusable characters one
 * for one in a single pass. TitleFromAddress is a chain in which each helper takes the output of
 * the one before: reduce the address, decode escapes, join unsafe runs, trim, and shorten with a
 * hash if needed. Lengths are counted in bytes, but cuts fall between characters.
 */
#include "batch/list/Titles.h"

#include <algorithm>
#include <cstdint>

#include "capture/text/Ascii.h"
#include "capture/text/Utf8.h"

namespace webcrate::batch {
namespace {

// Must match the suffix TitleFromAddress appends: 200 - 9 leaves 191 bytes for the name itself.
constexpr size_t kHashSuffixBytes = 9;  // "_" and 8 hexadecimal digits

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters Windows or Linux refuse in a file name, or that stand between
// an address's host, path and query.
bool IsUnsafeInName(char32_t c) {
  return IsControl(c) || std::u32string_view(U"/?&=#:\\*\"<>|").find(c) != std::u32string_view::npos;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    text::DecodedCodePoint decoded = text::DecodeUtf8(bytes, i);
    if (!decoded.valid) return false;
    i += decoded.length;
  }
  return true;
}

// Cuts `text` to at most `bound` bytes, never inside a UTF-8 sequence.
void CutAtCharacter(std::string& text, size_t bound) {
  if (text.size() <= bound) return;
  // Steps back while the first byte to be cut is a continuation byte. For "aé" (61 C3 A9) and a
  // bound of 2, the byte at 2 is A9, so `end` becomes 1 and "a" is left.
  size_t end = bound;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

uint32_t Fnv1a(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (char c : bytes) {
    // Without the cast, a byte above 0x7F could be sign-extended and change the hash. The
    // multiplication wraps modulo 2^32, as the hash needs.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string Hex8(uint32_t value) {
  std::string hex(8, '0');
  // Filled from the last digit back, so small values keep their leading zeros: 0x12 gives
  // "00000012".
  for (int i = 7; i >= 0; --i, value >>= 4) hex[static_cast<size_t>(i)] = text::HexDigit(value & 0xF, false);
  return hex;
}

// The host, path and query of `address`: step 1 of TitleFromAddress.
std::string HostPathAndQuery(std::string_view address) {
  // Cut first, so that a "://" or '@' inside the fragment is not taken for part of the address
  // proper.
  address = address.substr(0, address.find('#'));
  size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::string(address);
  address.remove_prefix(scheme_end + 3);
  size_t authority_end = std::min(address.find_first_of("/?"), address.size());
  std::string_view authority = address.substr(0, authority_end);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string host = text::ToLower(authority);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host + std::string(address.substr(authority_end));
}

// The length of the run of "%XX" escapes at `at`, in bytes of `text`.
size_t EscapeRunLength(std::string_view text, size_t at) {
  size_t end = at;
  // The size check keeps both digits within the text: in "%C3%A9x" the run is 6 bytes.
  while (end + 2 < text.size() && text[end] == '%' && text::HexValue(text[end + 1]) >= 0 &&
         text::HexValue(text[end + 2]) >= 0)
    end += 3;
  return end - at;
}

// Step 2 of TitleFromAddress.
std::string DecodeUtf8Escapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t run = EscapeRunLength(text, i);
    if (run == 0) {
      out += text[i++];
      continue;
    }
    std::string bytes;
    for (size_t k = i; k < i + run; k += 3)
      bytes += static_cast<char>(text::HexValue(text[k + 1]) * 16 + text::HexValue(text[k + 2]));
    // A run is decoded whole or not at all, so "%C3%A9%FF" stays as written. Decoding happens
    // once: "%2541" becomes "%41" and no further.
    out += IsValidUtf8(bytes) ? bytes : std::string(text.substr(i, run));
    i += run;
  }
  return out;
}

// Step 3 of TitleFromAddress.
std::string JoinUnsafeRuns(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (size_t i = 0; i < text.size();) {
    text::DecodedCodePoint decoded = text::DecodeUtf8(text, i);
    if (!decoded.valid || IsUnsafeInName(decoded.code_point)) {
      // Only replaced characters form a run; a '_' already in the text is kept beside it, so
      // "a/?b" gives "a_b" but "a_/b" gives "a__b".
      if (!in_run) out += '_';
      in_run = true;
    } else {
      out.append(text.substr(i, decoded.length));
      in_run = false;
    }
    i += decoded.length;
  }
  return out;
}

// Step 4 of TitleFromAddress.
std::string_view TrimSeparators(std::string_view text) {
  constexpr std::string_view kEnds = "_. ";
  size_t begin = text.find_first_not_of(kEnds);
  if (begin == std::string_view::npos) return "";
  return text.substr(begin, text.find_last_not_of(kEnds) - begin + 1);
}

}  // namespace

std::string SafeTitle(std::string_view title) {
  title = text::Trim(title);
  std::string out;
  for (size_t i = 0; i < title.size();) {
    text::DecodedCodePoint decoded = text::DecodeUtf8(title, i);
    size_t length = decoded.valid ? decoded.length : 1;  // each stray byte its own '_'
    bool unsafe = !decoded.valid || IsControl(decoded.code_point) || decoded.code_point == '/';
    // Checked before appending, so no character is split: at 199 bytes a two-byte character ends
    // the loop, while a '/' still fits as one '_'.
    if (out.size() + (unsafe ? 1 : length) > kMaxTitleBytes) break;
    if (unsafe)
      out += '_';
    else
      out.append(title.substr(i, length));
    i += length;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // These two name directories, not files.
  if (out == "." || out == "..") return "";
  return out;
}

std::string TitleFromAddress(std::string_view address) {
  // Decoding comes before joining so that a decoded separator is replaced too: "a%2Fb" becomes
  // "a/b", then "a_b".
  std::string joined = JoinUnsafeRuns(DecodeUtf8Escapes(HostPathAndQuery(text::Trim(address))));
  std::string name(TrimSeparators(joined));
  if (name.size() > kMaxTitleBytes) {
    CutAtCharacter(name, kMaxTitleBytes - kHashSuffixBytes);
    // Trimmed again because the cut may leave a separator at the end. The hash covers the address
    // as given, fragment included, so names with the same first 191 bytes differ unless their
    // hashes collide.
    name = std::string(TrimSeparators(name)) + "_" + Hex8(Fnv1a(address));
  }
  return name.empty() ? "page" : name;
}

}  // namespace webcrate::batch
