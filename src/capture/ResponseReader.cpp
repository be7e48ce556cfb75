#include "capture/ResponseReader.h"

#include <optional>

#include "capture/css/CssReferences.h"
#include "capture/html/HtmlScanner.h"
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

References ScanHtml(Resource& resource) {
  Fetched& fetched = *resource.fetched;
  html::Syntax syntax = mime::IsXmlType(fetched.media_type) ? html::Syntax::kXml : html::Syntax::kHtml;
  resource.scanned.document = html::ScanDocument(fetched.body, syntax);
  const html::Document& doc = *resource.scanned.document;
  if (fetched.charset.empty() && mime::IsHtmlType(fetched.media_type)) fetched.charset = doc.declared_charset;
  url::Url base = fetched.final_url;
  if (doc.base_href) {
    if (auto parsed = url::Url::Parse(*doc.base_href, &base)) base = *parsed;
  }
  resource.scanned.base = base;
  // What stands before the first <base href> resolves against the
  // document's own address.
  auto base_for = [&](bool before_base) -> const url::Url& { return before_base ? fetched.final_url : base; };
  References out;
  for (const html::Reference& ref : doc.references) {
    Role role = RoleOf(ref.kind);
    out.found.push_back({ref.url, base_for(ref.before_base), role, AcceptFor(role, ref.kind), ref.custom_property});
  }
  for (const auto& [name, before_base] : doc.var_uses) out.var_uses.push_back({name, base_for(before_base)});
  return out;
}

References ScanCss(Resource& resource) {
  const Fetched& fetched = *resource.fetched;
  css::Stylesheet sheet = css::ScanStylesheet(fetched.body);
  References out;
  for (const css::Reference& ref : sheet.references) {
    if (ref.kind == css::ReferenceKind::kImport) {
      out.found.push_back({ref.url, fetched.final_url, Role::kStylesheet, fetch::Accept::kStylesheet, ""});
    } else {
      bool font = ref.kind == css::ReferenceKind::kFontFace;
      out.found.push_back({ref.url, fetched.final_url, Role::kOther,
                           font ? fetch::Accept::kFont : fetch::Accept::kImage, ref.custom_property});
    }
  }
  for (std::string& name : sheet.var_uses) out.var_uses.push_back({std::move(name), fetched.final_url});
  resource.scanned.css_references = std::move(sheet.references);
  return out;
}

}  // namespace

void TakeResponse(Resource& resource, fetch::Response&& response) {
  Fetched fetched{resource.url, "", "", std::move(response.body)};
  if (response.final_url != resource.key) {
    if (std::optional<url::Url> final_url = url::Url::Parse(response.final_url)) fetched.final_url = *final_url;
  }
  fetched.media_type = mime::MediaTypeOf(response.content_type);
  fetched.charset = mime::CharsetFromContentType(response.content_type);
  if (fetched.media_type.empty()) fetched.media_type = mime::MediaTypeFromExtension(fetched.final_url.Pathname());
  if (fetched.media_type.empty()) fetched.media_type = mime::SniffMediaType(fetched.body);
  if (fetched.media_type.empty()) fetched.media_type = "application/octet-stream";
  resource.fetched = std::move(fetched);
}

References ReadReferences(Resource& resource) {
  if (!resource.fetched) return {};
  bool document = resource.role == Role::kPage || resource.role == Role::kFrame;
  if (document && mime::IsDocumentType(resource.fetched->media_type)) return ScanHtml(resource);
  if (resource.role == Role::kStylesheet) return ScanCss(resource);
  return {};
}

}  // namespace webcrate::capture
