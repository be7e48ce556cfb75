/*
 * Gathers replacement ranges against the unedited body and applies them together, so offsets found
 * by scanning stay valid. A document has its relative base made absolute, or gains one on request;
 * a stylesheet has its relative references resolved against its final address. Without edits the
 * body is returned unchanged.
 */
#include "capture/ArchiveEdits.h"

#include "capture/css/CssReferences.h"

namespace webcrate::capture {
namespace {

std::string AttributeValue(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    // A raw quote would end the value early; a&b becomes a&amp;b.
    if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out + "\"";
}

// Parsing without a base also fails for malformed text, so callers parse again with one.
bool IsRelative(const std::string& reference) { return !url::Url::Parse(reference).has_value(); }

}  // namespace

std::string EditDocument(const std::string& body, const html::Document& doc,
                         const url::Url& document_url, bool add_base) {
  std::vector<html::Splice> splices = doc.removals;
  if (doc.base_href) {
    if (IsRelative(*doc.base_href) && doc.base_href_value.end > doc.base_href_value.begin) {
      if (auto absolute = url::Url::Parse(*doc.base_href, &document_url)) {
        html::Splice s = doc.base_href_value;
        s.text = AttributeValue(absolute->HrefWithoutCredentials());
        splices.push_back(std::move(s));
      }
    }
  } else if (add_base) {
    // Equal begin and end insert without overwriting anything.
    html::Splice s{doc.head_insert_offset, doc.head_insert_offset,
                   "<base href=" + AttributeValue(document_url.HrefWithoutCredentials()) + ">"};
    splices.push_back(std::move(s));
  }
  if (splices.empty()) return body;
  return html::ApplySplices(body, std::move(splices));
}

std::string EditRedirectedStylesheet(const std::string& body, const url::Url& final_url) {
  std::vector<html::Splice> splices;
  for (const css::Reference& ref : css::FindReferences(body)) {
    if (!IsRelative(ref.url)) continue;
    auto absolute = url::Url::Parse(ref.url, &final_url);
    // A reference that cannot be resolved stays as written.
    if (!absolute) continue;
    splices.push_back({ref.begin, ref.end,
                       css::RewriteReference(body, ref, absolute->HrefWithoutCredentials())});
  }
  if (splices.empty()) return body;
  return html::ApplySplices(body, std::move(splices));
}

}  // namespace webcrate::capture
