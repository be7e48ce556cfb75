// The URL Standard's percent-encode sets, applied byte by byte to UTF-8
// text (encoding each byte of a code point gives the same result as encoding
// the code point).
#pragma once

#include <string>
#include <string_view>

namespace webcrate::url {

enum class EncodeSet : unsigned char {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
};

bool InEncodeSet(unsigned char byte, EncodeSet set);

// Appends `byte`, as "%XX" (upper-case hex) when it is in `set`.
void AppendEncoded(std::string& out, unsigned char byte, EncodeSet set);
void AppendEncoded(std::string& out, std::string_view bytes, EncodeSet set);

// Replaces each "%XX" with its byte; a '%' not followed by two hex digits
// stays as it is.
std::string PercentDecode(std::string_view input);

}  // namespace webcrate::url
