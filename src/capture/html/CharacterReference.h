// Reading text as the HTML tokenizer hands it on: character references
// (&amp; &#233; &#x41;) decoded, CR and CR LF read as LF, NUL replaced
// where the tokenizer replaces it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webcrate::html {

// Decodes the character reference at text[at] == '&', appending what it
// reads as to `out` ("&" alone when it is none); returns how many bytes of
// `text` it took. `in_attribute`: a legacy name without ';' followed by '='
// or an alphanumeric is no reference, as in an attribute value.
size_t DecodeCharacterReference(std::string_view text, size_t at, bool in_attribute, std::string& out);

// What a numeric reference to `code` reads as: U+FFFD for NUL, surrogates
// and values past U+10FFFF, the windows-1252 characters for 0x80-0x9F.
char32_t NumericReferenceCharacter(unsigned long code);

}  // namespace webcrate::html
