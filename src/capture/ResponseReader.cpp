#include "capture/ResponseReader.h"

#include <optional>
#include <stdexcept>

#include "capture/css/CssReferences.h"
#include "capture/encoding/Decode.h"
#include "capture/encoding/EncodingSniffing.h"
#include "capture/html/CssReferenceKind.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/mime/ContentType.h"
#include "capture/mime/MediaType.h"

namespace webcrate::capture {
namespace {

Role RoleOf(html::ReferenceKind kind) {
  switch (kind) {
    case html::ReferenceKind::kFrame:
    case html::ReferenceKind::kObject: return Role::kFrame;
    case html::ReferenceKind::kStylesheet: return Role::kStylesheet;
    default: return Role::kOther;
  }
}

fetch::Accept AcceptFor(Role role, html::ReferenceKind kind) {
  if (role == Role::kPage || role == Role::kFrame) return fetch::Accept::kDocument;
  if (role == Role::kStylesheet) return fetch::Accept::kStylesheet;
  switch (kind) {
    case html::ReferenceKind::kScript: return fetch::Accept::kScript;
    case html::ReferenceKind::kFont: return fetch::Accept::kFont;
    case html::ReferenceKind::kImage:
    case html::ReferenceKind::kIcon:
    case html::ReferenceKind::kSvgUse: return fetch::Accept::kImage;
    default: return fetch::Accept::kAny;
  }
}

// Offsets found in the decoded text, moved to the fetched bytes that the
// archive keeps and the edits splice.
void MapToFetchedBytes(html::ScanResult& doc, const encoding::PositionMap& map) {
  auto range = [&](text::Splice& s) {
    encoding::ByteRange r = map.OriginalRange(s.begin, s.end);
    s.begin = r.begin;
    s.end = r.end;
  };
  for (text::Splice& s : doc.removals) range(s);
  range(doc.base_href_value);
  for (html::SvgUse& use : doc.svg_uses) {
    range(use.attribute_value);
    use.svg_content_offset = map.OriginalOffset(use.svg_content_offset);
  }
  doc.head_insert_offset = map.OriginalOffset(doc.head_insert_offset);
}

void MapToFetchedBytes(std::vector<css::Reference>& references, const encoding::PositionMap& map) {
  for (css::Reference& ref : references) {
    encoding::ByteRange r = map.OriginalRange(ref.begin, ref.end);
    ref.begin = r.begin;
    ref.end = r.end;
  }
}

// nullopt when the C library has no converter for `encoding` (a system
// without its gconv modules): the resource is then read as it was before.
std::optional<encoding::DecodedText> DecodeOrNothing(std::string_view bytes, encoding::Encoding encoding) {
  try {
    return encoding::Decode(bytes, encoding);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// UTF-8 needs no encoder for queries.
std::optional<encoding::Encoding> QueryEncodingOf(std::optional<encoding::Encoding> e) {
  if (!e || encoding::OutputEncodingOf(*e) == encoding::Encoding::kUtf8) return std::nullopt;
  return e;
}

References ScanHtml(Resource& resource, html::ReferenceScanner* arrived) {
  Fetched& fetched = *resource.fetched;
  const bool xml = mime::IsXmlType(fetched.media_type);
  encoding::SniffedEncoding sniffed =
      xml ? encoding::DetermineXmlDocumentEncoding(fetched.body, fetched.transport_charset)
          : encoding::DetermineDocumentEncoding(fetched.body, fetched.transport_charset, resource.referrer_encoding);
  const html::Syntax syntax = xml ? html::Syntax::kXml : html::Syntax::kHtml;
  std::optional<encoding::DecodedText> decoded;
  if (sniffed.encoding) {
    decoded = DecodeOrNothing(std::string_view(fetched.body).substr(0, html::kMaxScannedBytes), *sniffed.encoding);
  }
  // The scanner that read the bytes as they came read this very text.
  const bool read_as_it_came =
      arrived && !xml && sniffed.encoding.value_or(encoding::Encoding::kUtf8) == encoding::Encoding::kUtf8 &&
      (!decoded || decoded->text().data() == fetched.body.data());
  if (read_as_it_came) {
    arrived->Feed(fetched.body, true);
    resource.scanned.document = arrived->Finish();
    if (decoded) {
      resource.scanned.encoding = decoded->encoding();
      fetched.charset = encoding::NameOf(decoded->encoding());
    } else if (fetched.charset.empty()) {
      fetched.charset = resource.scanned.document->declared_charset;
    }
  } else if (decoded) {
    // The parser reads UTF-8: decode first, so no byte of a multi-byte
    // character is ever read as markup, then move the offsets back.
    resource.scanned.document = html::ScanReferences(decoded->text(), syntax);
    MapToFetchedBytes(*resource.scanned.document, decoded->map());
    resource.scanned.encoding = decoded->encoding();
    fetched.charset = encoding::NameOf(decoded->encoding());
  } else {
    // Nothing declares an encoding (or this system cannot convert it): read
    // as UTF-8, as ever.
    resource.scanned.document = html::ScanReferences(fetched.body, syntax);
    if (fetched.charset.empty() && mime::IsHtmlType(fetched.media_type)) {
      fetched.charset = resource.scanned.document->declared_charset;
    }
  }
  const html::ScanResult& doc = *resource.scanned.document;
  url::Url base = fetched.final_url;
  if (doc.base_href) {
    if (auto parsed = url::Url::Parse(*doc.base_href, &base)) base = *parsed;
  }
  resource.scanned.base = base;
  const std::optional<encoding::Encoding> query_encoding = QueryEncodingOf(resource.scanned.encoding);
  References out;
  for (const html::Reference& ref : doc.references) AddFound(ref, fetched.final_url, base, query_encoding, out.found);
  for (const auto& [name, before_base] : doc.var_uses) {
    out.var_uses.push_back({name, before_base ? fetched.final_url : base});
  }
  return out;
}

References ScanCss(Resource& resource) {
  Fetched& fetched = *resource.fetched;
  encoding::SniffedEncoding sniffed =
      encoding::DetermineStylesheetEncoding(fetched.body, fetched.transport_charset, resource.referrer_encoding);
  std::optional<encoding::DecodedText> decoded = DecodeOrNothing(fetched.body, *sniffed.encoding);
  css::Stylesheet sheet = css::ScanStylesheet(decoded ? decoded->text() : std::string_view(fetched.body));
  if (decoded) {
    MapToFetchedBytes(sheet.references, decoded->map());
    resource.scanned.encoding = decoded->encoding();
    fetched.charset = encoding::NameOf(decoded->encoding());
  }
  const std::optional<encoding::Encoding> query_encoding = QueryEncodingOf(resource.scanned.encoding);
  References out;
  for (const css::Reference& ref : sheet.references) {
    if (ref.unread_fallback) continue;  // kept in the sheet, not fetched
    const html::ReferenceKind kind = html::ReferenceKindOf(ref.kind);
    const Role role = RoleOf(kind);
    if (ref.kind == css::ReferenceKind::kImport) {
      // Chromium writes an @import's query in UTF-8 whatever the sheet's encoding.
      out.found.push_back({ref.url, fetched.final_url, role, AcceptFor(role, kind), "", false, std::nullopt});
    } else {
      out.found.push_back({ref.url, fetched.final_url, role, AcceptFor(role, kind), ref.custom_property,
                           ref.initial_value, query_encoding});
    }
  }
  for (std::string& name : sheet.var_uses) out.var_uses.push_back({std::move(name), fetched.final_url});
  resource.scanned.css_references = std::move(sheet.references);
  return out;
}

}  // namespace

void AddFound(const html::Reference& ref, const url::Url& document_url, const url::Url& base,
              std::optional<encoding::Encoding> query_encoding, std::vector<FoundReference>& out) {
  Role role = RoleOf(ref.kind);
  FoundReference found{ref.url, base, role, AcceptFor(role, ref.kind), ref.custom_property, ref.initial_value,
                       ref.utf8_query ? std::nullopt : query_encoding};
  // What stands before the first <base href> resolves against the
  // document's own address; a legacy kind may be resolved after the base
  // is in place, so it is tried both ways.
  if (ref.before_base) {
    if (ref.resolved_late) out.push_back(found);
    found.base = document_url;
  }
  out.push_back(std::move(found));
}

void TakeResponse(Resource& resource, fetch::Response&& response) {
  Fetched fetched{resource.url, "", "", "", std::move(response.body)};
  if (response.final_url != resource.key) {
    if (std::optional<url::Url> final_url = url::Url::Parse(response.final_url)) fetched.final_url = *final_url;
  }
  fetched.media_type = mime::MediaTypeOf(response.content_type);
  fetched.transport_charset = mime::CharsetFromContentType(response.content_type);
  fetched.charset = fetched.transport_charset;
  if (fetched.media_type.empty()) fetched.media_type = mime::MediaTypeFromExtension(fetched.final_url.Pathname());
  if (fetched.media_type.empty()) fetched.media_type = mime::SniffMediaType(fetched.body);
  if (fetched.media_type.empty()) fetched.media_type = "application/octet-stream";
  resource.fetched = std::move(fetched);
}

References ReadReferences(Resource& resource, html::ReferenceScanner* arrived) {
  if (!resource.fetched) return {};
  bool document = resource.role == Role::kPage || resource.role == Role::kFrame;
  if (document && mime::IsDocumentType(resource.fetched->media_type)) return ScanHtml(resource, arrived);
  if (resource.role == Role::kStylesheet) return ScanCss(resource);
  return {};
}

}  // namespace webcrate::capture
