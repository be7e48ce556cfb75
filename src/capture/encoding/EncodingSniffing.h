// Which encoding a browser reads a fetched document or stylesheet in.
#pragma once

#include <optional>
#include <string_view>

#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

enum class EncodingSource {
  kBom,        // a byte-order mark
  kTransport,  // the charset of the HTTP Content-Type
  kMeta,       // <meta> in the first 1024 bytes; @charset for a stylesheet
  kFallback,   // what the caller passed: the parent's or referrer's encoding
  kNone,       // nothing declared (documents only)
  kDefault,    // nothing declared, so UTF-8 (stylesheets only)
};

struct SniffedEncoding {
  // nullopt only with kNone: the caller keeps its own default.
  std::optional<Encoding> encoding;
  EncodingSource source = EncodingSource::kNone;
};

// For an HTML document: its BOM, else the transport charset label (empty
// when absent; an unknown label is ignored), else what its <meta> declares,
// else `parent`: the encoding of the frame's parent document when it has
// the same origin (ignored when UTF-16, which a child without a BOM cannot
// be read in), else kNone.
SniffedEncoding DetermineDocumentEncoding(std::string_view bytes, std::string_view transport_charset,
                                          std::optional<Encoding> parent);

// For an XML document (SVG, XHTML): its BOM, else the transport charset
// label, else the encoding="" of its <?xml ...?> declaration, else UTF-8.
SniffedEncoding DetermineXmlDocumentEncoding(std::string_view bytes, std::string_view transport_charset);

// For a stylesheet: its BOM, else the transport charset label, else an
// @charset "label"; written exactly so at its very start (UTF-16 labels
// mean UTF-8), else `referrer` (the encoding of the document or stylesheet
// that links it), else UTF-8.
SniffedEncoding DetermineStylesheetEncoding(std::string_view bytes, std::string_view transport_charset,
                                            std::optional<Encoding> referrer);

// The label of a leading `@charset "label";` matched byte for byte (lower
// case keyword, one space, double quotes, no space before ';'), within the
// first 1024 bytes; nullopt when the stylesheet does not start so.
std::optional<std::string_view> CharsetRuleLabel(std::string_view bytes);

}  // namespace webcrate::encoding
