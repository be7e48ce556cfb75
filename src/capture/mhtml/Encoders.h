// Content-transfer encodings, with CRLF line ends. Both append to `out`.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::mhtml {

// Base64 in lines of 76 characters, each ended by CRLF.
void AppendBase64(std::string_view bytes, std::string& out);

// Quoted-printable (RFC 2045) that keeps every byte exact: a CR LF pair is a
// hard line break, a lone CR or LF is =0D / =0A, soft breaks are "=" CRLF,
// and no line exceeds 76 characters. The output always ends with a soft
// break, on a line of its own when the input ends in CRLF (an empty input
// is just "=" CRLF): its CRLF can then be the one a MIME boundary starts
// with, and no reader adds a line break to the decoded bytes. Chromium
// decodes every line that does not end in "=" with a CRLF after it, the
// last one before the boundary too.
void AppendQuotedPrintable(std::string_view bytes, std::string& out);

// The same, consuming `bytes`: the memory of what is encoded is given back
// as the output grows (text/ReleasedPages.h), and `bytes` is empty after.
void AppendBase64Consuming(std::string&& bytes, std::string& out);
void AppendQuotedPrintableConsuming(std::string&& bytes, std::string& out);

}  // namespace webcrate::mhtml
