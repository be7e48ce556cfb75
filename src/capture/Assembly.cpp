#include "capture/Assembly.h"

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "capture/edits/ArchiveEdits.h"
#include "capture/edits/EncodingDeclaration.h"
#include "capture/encoding/Encoding.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/mime/Charset.h"
#include "capture/mime/MediaType.h"
#include "capture/text/Splice.h"

namespace webcrate::capture {
namespace {

// The page's title for the archive's Subject, in UTF-8.
std::string Title(const Resource& page) {
  const std::optional<html::ScanResult>& doc = page.scanned.document;
  if (!doc) return "";
  // Read in its encoding, the title is already UTF-8; otherwise a <meta>
  // past the first 1024 bytes may still name one.
  if (page.scanned.encoding || mime::IsUtf8Label(page.fetched->charset)) return doc->title;
  if (auto decoded = mime::ToUtf8(doc->title_source, page.fetched->charset)) {
    return html::TitleFromSource(*decoded);
  }
  return doc->title;
}

// What the archive changes in a body: only documents and redirected
// stylesheets are edited.
std::vector<text::Splice> Edits(const Resource& resource, const std::map<std::string, std::string_view>& sprites) {
  const Fetched& fetched = *resource.fetched;
  // An opened archive reads its page by what the page itself declares, not
  // by its part's charset, so the page must name the encoding it was read in.
  std::optional<text::Splice> declaration;
  if (resource.role == Role::kPage && resource.scanned.document && resource.scanned.encoding) {
    const html::Syntax syntax = mime::IsXmlType(fetched.media_type) ? html::Syntax::kXml : html::Syntax::kHtml;
    declaration = EncodingDeclaration(fetched.body, *resource.scanned.document, *resource.scanned.encoding, syntax);
  }
  // The other edits write ASCII, which UTF-16 text cannot take byte for byte.
  if (resource.scanned.encoding && !encoding::IsAsciiCompatible(*resource.scanned.encoding)) {
    if (!declaration) return {};
    return {std::move(*declaration)};
  }
  bool redirected = fetched.final_url.HrefWithoutCredentials() != resource.url.HrefWithoutCredentials();
  if (resource.scanned.document) {
    bool add_base = resource.role == Role::kFrame && redirected && mime::IsHtmlType(fetched.media_type);
    return DocumentEdits(*resource.scanned.document, fetched.final_url, *resource.scanned.base, add_base, sprites,
                         std::move(declaration));
  }
  if (resource.role == Role::kStylesheet && redirected) {
    return RedirectedStylesheetEdits(fetched.body, resource.scanned.css_references, fetched.final_url);
  }
  return {};
}

}  // namespace

CapturedPage Assemble(std::vector<std::unique_ptr<Resource>>& resources, size_t max_archive_bytes) {
  CapturedPage out;
  Resource& page = *resources.front();
  out.header.snapshot_location = page.fetched->final_url.HrefWithoutCredentials();
  out.header.subject = Title(page);
  out.header.date = std::time(nullptr);

  // Find every edit first: a document's edits may read other resources.
  std::map<std::string, std::string_view> sprites;
  for (auto& owned : resources) {
    if (owned->fetched && owned->fetched->media_type == "image/svg+xml") {
      sprites.emplace(owned->key, owned->fetched->body);
    }
  }
  std::vector<std::vector<text::Splice>> edits;
  for (auto& owned : resources) edits.push_back(owned->fetched ? Edits(*owned, sprites) : std::vector<text::Splice>{});
  sprites.clear();

  size_t copies_bytes = 0;
  for (size_t r = 0; r < resources.size(); ++r) {
    Resource& resource = *resources[r];
    if (!resource.fetched) continue;
    Fetched& fetched = *resource.fetched;
    // The edited copy takes the place of the fetched body as it is made,
    // so a big page is held once, not twice.
    std::string body =
        edits[r].empty() ? std::move(fetched.body) : text::ApplySplices(std::move(fetched.body), std::move(edits[r]));
    std::vector<std::string> locations = resource.locations;
    if (resource.role == Role::kPage) {
      // The page lives at its final address; a frame may also name it.
      std::erase(locations, out.header.snapshot_location);
      locations.insert(locations.begin(), out.header.snapshot_location);
    }
    for (size_t i = 0; i < locations.size(); ++i) {
      // Copies under further fragments count against the archive limit too.
      if (i > 0 && copies_bytes + body.size() > max_archive_bytes) break;
      if (i > 0) copies_bytes += body.size();
      mhtml::Part part;
      part.content_type = fetched.media_type;
      part.charset = fetched.charset;
      part.location = locations[i];
      // The same bytes may be referenced under several fragments.
      part.body = i + 1 < locations.size() ? body : std::move(body);
      out.parts.push_back(std::move(part));
    }
    std::string().swap(fetched.body);
  }
  return out;
}

std::string FinalAddress(const std::vector<std::unique_ptr<Resource>>& resources) {
  const Resource& page = *resources.front();
  return page.fetched ? page.fetched->final_url.HrefWithoutCredentials() : page.url.HrefWithoutCredentials();
}

}  // namespace webcrate::capture
