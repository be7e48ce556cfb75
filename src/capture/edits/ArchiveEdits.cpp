#include "capture/edits/ArchiveEdits.h"

#include "capture/html/QuotedAttribute.h"
#include "capture/html/SvgSprite.h"
#include "capture/text/Splice.h"

namespace webcrate::capture {
namespace {

bool IsRelative(const std::string& reference) { return !url::Url::Parse(reference).has_value(); }

// A prefix no id of the page starts with.
std::string FreshPrefix(const std::vector<std::string>& ids) {
  std::string prefix(html::kSpriteIdPrefix);
  for (bool clash = true; clash;) {
    clash = false;
    for (const std::string& id : ids) {
      if (id.starts_with(prefix)) {
        prefix = std::string("x") + prefix;  // not insert(0, …): GCC 12 -O3 warns falsely
        clash = true;
        break;
      }
    }
  }
  return prefix;
}

// Points each external <use> at inlined sprite content, which goes into a
// <defs> of the first <svg> that uses one: definitions draw nothing and
// take no space, so the page's layout and selectors are left as they were.
void InlineSprites(const html::ScanResult& doc, const url::Url& base,
                   const std::map<std::string, std::string_view>& sprites,
                   std::vector<text::Splice>& splices) {
  if (doc.svg_uses.empty() || sprites.empty()) return;
  const std::string prefix = FreshPrefix(doc.sprite_like_ids);
  std::map<std::string, std::string> inlined;  // sprite address -> its own prefix
  std::string markup;
  size_t first_container = 0;
  for (const html::SvgUse& use : doc.svg_uses) {
    auto target = url::Url::Parse(use.url, &base);
    if (!target || !target->Fragment() || target->Fragment()->empty()) continue;
    std::string fragment = *target->Fragment();
    target->SetFragment(std::nullopt);
    std::string key = target->Href();
    auto sprite = sprites.find(key);
    if (sprite == sprites.end()) continue;
    auto known = inlined.find(key);
    if (known == inlined.end()) {
      std::string own = prefix + std::to_string(inlined.size() + 1) + "-";
      auto content = html::PrefixedSpriteContent(sprite->second, own);
      if (!content) continue;
      if (markup.empty()) first_container = use.svg_content_offset;
      markup += *content;
      known = inlined.emplace(key, own).first;
    }
    text::Splice s = use.attribute_value;
    s.text = html::QuoteAttribute("#" + known->second + fragment);
    splices.push_back(std::move(s));
  }
  if (markup.empty()) return;
  size_t at = first_container;
  splices.push_back({at, at, "<defs>" + markup + "</defs>"});
}

}  // namespace

std::vector<text::Splice> DocumentEdits(const html::ScanResult& doc, const url::Url& document_url,
                                        const url::Url& base, bool add_base,
                                        const std::map<std::string, std::string_view>& sprites,
                                        std::optional<text::Splice> declaration) {
  std::vector<text::Splice> splices;
  if (declaration) splices.push_back(std::move(*declaration));
  splices.insert(splices.end(), doc.removals.begin(), doc.removals.end());
  InlineSprites(doc, base, sprites, splices);
  if (doc.base_href) {
    if (IsRelative(*doc.base_href) && doc.base_href_value.end > doc.base_href_value.begin) {
      if (auto absolute = url::Url::Parse(*doc.base_href, &document_url)) {
        text::Splice s = doc.base_href_value;
        s.text = html::QuoteAttribute(absolute->HrefWithoutCredentials());
        splices.push_back(std::move(s));
      }
    }
  } else if (add_base) {
    text::Splice s{doc.head_insert_offset, doc.head_insert_offset,
                   "<base href=" + html::QuoteAttribute(document_url.HrefWithoutCredentials()) + ">"};
    splices.push_back(std::move(s));
  }
  return splices;
}

std::vector<text::Splice> RedirectedStylesheetEdits(std::string_view body,
                                                    const std::vector<css::Reference>& references,
                                                    const url::Url& final_url) {
  std::vector<text::Splice> splices;
  for (const css::Reference& ref : references) {
    if (!IsRelative(ref.url)) continue;
    auto absolute = url::Url::Parse(ref.url, &final_url);
    if (!absolute) continue;
    splices.push_back({ref.begin, ref.end,
                       css::RewriteReference(body, ref, absolute->HrefWithoutCredentials())});
  }
  return splices;
}

}  // namespace webcrate::capture
