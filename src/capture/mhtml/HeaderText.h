// Unstructured header fields (Subject) from arbitrary UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::mhtml {

// Replaces ill-formed UTF-8 with U+FFFD and control characters with spaces,
// so the text can neither break a header line nor confuse a decoder.
std::string CleanHeaderText(std::string_view text);

// The whole field, "Name: value" CRLF, folded with CRLF SP so no line exceeds
// 76 characters. Printable ASCII stays as it is; anything else becomes
// RFC 2047 "Q" encoded-words in UTF-8.
std::string UnstructuredField(std::string_view name, std::string_view text);

}  // namespace webcrate::mhtml
