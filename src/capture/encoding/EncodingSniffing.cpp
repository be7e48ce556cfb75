/*
 * Picks an encoding for fetched bytes by trying sources in a fixed order and stopping at the first
 * that yields a known encoding. The three Determine functions share the first two steps,
 * byte-order mark and then transport label, and differ in what they read from the content and in
 * what they fall back on. An unknown label counts as no answer, so the search goes on to the next
 * source. The result names the source along with the encoding.
 */
#include "capture/encoding/EncodingSniffing.h"

#include "capture/encoding/Bom.h"
#include "capture/encoding/Prescan.h"

namespace webcrate::encoding {
namespace {

bool IsUtf16(Encoding e) { return e == Encoding::kUtf16Be || e == Encoding::kUtf16Le; }

std::optional<Encoding> TransportEncoding(std::string_view label) {
  if (label.empty()) return std::nullopt;
  return EncodingForLabel(label);
}

}  // namespace

SniffedEncoding DetermineDocumentEncoding(std::string_view bytes, std::string_view transport_charset,
                                          std::optional<Encoding> parent) {
  if (std::optional<Bom> bom = SniffBom(bytes)) return {bom->encoding, EncodingSource::kBom};
  if (std::optional<Encoding> e = TransportEncoding(transport_charset)) return {e, EncodingSource::kTransport};
  if (std::optional<Encoding> e = PrescanForEncoding(bytes)) return {e, EncodingSource::kMeta};
  if (parent && !IsUtf16(*parent)) return {parent, EncodingSource::kFallback};
  return {std::nullopt, EncodingSource::kNone};
}

// The encoding="..." of a leading <?xml ...?> declaration.
static std::optional<Encoding> XmlDeclarationEncoding(std::string_view bytes) {
  // A declaration counts when it starts at the first byte and closes within the bytes passed in,
  // which the caller cuts to kPrescanLength.
  if (!bytes.starts_with("<?xml")) return std::nullopt;
  const size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view declaration = bytes.substr(0, end);
  const size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return std::nullopt;
  // The 8 skips the word itself; whitespace may stand on either side of the equals sign.
  size_t at = declaration.find_first_not_of(" \t\r\n", name + 8);
  if (at == std::string_view::npos || declaration[at] != '=') return std::nullopt;
  at = declaration.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string_view::npos || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
  // The value ends at the same kind of quote that opened it, so encoding='koi8-r' gives koi8-r.
  const size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return EncodingForLabel(declaration.substr(at + 1, close - at - 1));
}

SniffedEncoding DetermineXmlDocumentEncoding(std::string_view bytes, std::string_view transport_charset) {
  if (std::optional<Bom> bom = SniffBom(bytes)) return {bom->encoding, EncodingSource::kBom};
  if (std::optional<Encoding> e = TransportEncoding(transport_charset)) return {e, EncodingSource::kTransport};
  if (std::optional<Encoding> e = XmlDeclarationEncoding(bytes.substr(0, kPrescanLength))) {
    return {e, EncodingSource::kMeta};
  }
  return {Encoding::kUtf8, EncodingSource::kDefault};
}

std::optional<std::string_view> CharsetRuleLabel(std::string_view bytes) {
  constexpr std::string_view kOpen = "@charset \"";
  bytes = bytes.substr(0, kPrescanLength);
  if (!bytes.starts_with(kOpen)) return std::nullopt;
  const size_t close = bytes.find_first_of("\";", kOpen.size());
  // The quote must come before any semicolon and be followed at once by one, inside the cut
  // prefix. For @charset "gbk"; the closing quote is at 13 and the label is the 3 bytes from 10.
  if (close == std::string_view::npos || bytes[close] != '"' || close + 1 >= bytes.size() ||
      bytes[close + 1] != ';') {
    return std::nullopt;
  }
  // The view points into the caller's bytes and may be empty.
  return bytes.substr(kOpen.size(), close - kOpen.size());
}

SniffedEncoding DetermineStylesheetEncoding(std::string_view bytes, std::string_view transport_charset,
                                            std::optional<Encoding> referrer) {
  if (std::optional<Bom> bom = SniffBom(bytes)) return {bom->encoding, EncodingSource::kBom};
  if (std::optional<Encoding> e = TransportEncoding(transport_charset)) return {e, EncodingSource::kTransport};
  if (std::optional<std::string_view> label = CharsetRuleLabel(bytes)) {
    if (std::optional<Encoding> e = EncodingForLabel(*label)) {
      // A rule readable as ASCII was not written in UTF-16.
      return {IsUtf16(*e) ? Encoding::kUtf8 : *e, EncodingSource::kMeta};
    }
  }
  if (referrer) return {referrer, EncodingSource::kFallback};
  return {Encoding::kUtf8, EncodingSource::kDefault};
}

}  // namespace webcrate::encoding
