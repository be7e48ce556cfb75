#include "capture/html/ElementReferenceTable.h"

#include <algorithm>
#include <optional>

#include "capture/css/CssReferences.h"
#include "capture/html/CssReferenceKind.h"
#include "capture/html/PseudoAttribute.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/html/Srcset.h"
#include "capture/html/SvgSprite.h"
#include "capture/mime/ContentType.h"
#include "capture/text/Ascii.h"

namespace webcrate::html {
namespace {

// Whether the white-space separated list `value` holds `token`, in any case.
bool HasToken(std::string_view value, std::string_view token) {
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && text::IsAsciiWhitespace(value[i])) ++i;
    size_t start = i;
    while (i < value.size() && !text::IsAsciiWhitespace(value[i])) ++i;
    if (i > start && text::EqualsIgnoringCase(value.substr(start, i - start), token)) return true;
  }
  return false;
}

bool TrimmedEquals(std::optional<std::string_view> value, std::string_view expected) {
  return value && text::EqualsIgnoringCase(text::Trim(*value), expected);
}

// What a <link> loads, by its rel (and as, for preloads); nullopt for the
// links an archive leaves out.
std::optional<ReferenceKind> LinkKind(const StartTag& tag) {
  std::optional<std::string_view> rel = tag.Value("rel");
  if (!rel) return std::nullopt;
  if (HasToken(*rel, "stylesheet")) return ReferenceKind::kStylesheet;
  if (HasToken(*rel, "icon") || HasToken(*rel, "apple-touch-icon") ||
      HasToken(*rel, "apple-touch-icon-precomposed") || HasToken(*rel, "mask-icon"))
    return ReferenceKind::kIcon;
  if (HasToken(*rel, "modulepreload")) return ReferenceKind::kScript;
  if (HasToken(*rel, "preload")) {
    std::optional<std::string_view> as = tag.Value("as");
    if (TrimmedEquals(as, "style")) return ReferenceKind::kStylesheet;
    if (TrimmedEquals(as, "font")) return ReferenceKind::kFont;
    if (TrimmedEquals(as, "image")) return ReferenceKind::kImage;
    if (TrimmedEquals(as, "script")) return ReferenceKind::kScript;
  }
  return std::nullopt;
}

// An SVG element's href, or its xlink:href.
const Attribute* SvgHref(const StartTag& tag) {
  const Attribute* href = tag.Find("href");
  return href ? href : tag.Find("xlink:href");
}

}  // namespace

void ElementReferenceTable::Add(ReferenceKind kind, std::string_view url, bool resolved_late) {
  std::string_view trimmed = text::Trim(url);
  if (trimmed.empty()) return;
  Reference ref;
  ref.kind = kind;
  ref.url.assign(trimmed);
  ref.before_base = !base_seen_;
  ref.resolved_late = resolved_late;
  result_.references.push_back(std::move(ref));
}

void ElementReferenceTable::AddAttr(const StartTag& tag, std::string_view name, ReferenceKind kind,
                                    bool resolved_late) {
  if (std::optional<std::string_view> value = tag.Value(name)) Add(kind, *value, resolved_late);
}

void ElementReferenceTable::AddSrcset(const StartTag& tag, std::string_view name) {
  if (std::optional<std::string_view> value = tag.Value(name)) {
    for (const SrcsetCandidate& candidate : ParseSrcset(*value)) Add(ReferenceKind::kImage, candidate.url);
  }
}

// Chromium writes the query of an @import, and of any url() in a style
// attribute, in UTF-8 whatever the document's encoding.
void ElementReferenceTable::AddCss(std::string_view css, CssSource source) {
  css::Stylesheet sheet = css::ScanStylesheet(css);
  for (css::Reference& found : sheet.references) {
    std::string_view trimmed = text::Trim(found.url);
    if (trimmed.empty() || found.unread_fallback) continue;
    const bool import = found.kind == css::ReferenceKind::kImport;
    Reference ref;
    ref.kind = ReferenceKindOf(found.kind);
    ref.url.assign(trimmed);
    ref.before_base = !base_seen_;
    ref.custom_property = std::move(found.custom_property);
    ref.initial_value = found.initial_value;
    ref.utf8_query = import || source == CssSource::kStyleAttribute;
    result_.references.push_back(std::move(ref));
  }
  for (std::string& name : sheet.var_uses) {
    std::pair<std::string, bool> use{std::move(name), !base_seen_};
    if (std::find(result_.var_uses.begin(), result_.var_uses.end(), use) == result_.var_uses.end())
      result_.var_uses.push_back(std::move(use));
  }
}

void ElementReferenceTable::Element(const StartTag& tag, const ElementContext& context) {
  RecordFacts(tag, context);
  if (std::optional<std::string_view> style = tag.Value("style")) AddCss(*style, CssSource::kStyleAttribute);
  if (context.ns == Namespace::kSvg) SvgReferences(tag);
  if (context.ns == Namespace::kHtml) HtmlReferences(tag, context);
}

void ElementReferenceTable::RecordFacts(const StartTag& tag, const ElementContext& context) {
  if (const Attribute* id = tag.Find("id"); id && !id->value.empty()) {
    // Decoded only when it may start with "x" or the prefix: a first byte
    // that is neither, nor the '&' of a reference, decodes to neither.
    const char first = tag.input()[id->value.begin];
    if (first == 'x' || first == kSpriteIdPrefix[0] || first == '&') {
      const std::string_view value = tag.ValueOf(*id);
      if (MayTakeSpriteIdPrefix(value)) result_.sprite_like_ids.emplace_back(value);
    }
  }
  if (context.ns == Namespace::kSvg) {
    if (tag.name() == "use") RecordSvgUse(tag, context);
    return;
  }
  if (context.ns != Namespace::kHtml) return;
  switch (tag.traits().id()) {
    case ElementId::kBase: {
      const Attribute* href = tag.Find("href");
      if (href && !result_.base_href) {
        base_seen_ = true;
        result_.base_href = std::string(text::Trim(tag.ValueOf(*href)));
        if (!href->quoted_value.empty())
          result_.base_href_value = text::Splice{href->quoted_value.begin, href->quoted_value.end, ""};
      }
      break;
    }
    case ElementId::kScript: RemoveIntegrity(tag); break;
    case ElementId::kLink:
      if (LinkKind(tag)) RemoveIntegrity(tag);
      break;
    case ElementId::kMeta: Meta(tag); break;
    default: break;
  }
}

void ElementReferenceTable::HtmlReferences(const StartTag& tag, const ElementContext& context) {
  switch (tag.traits().id()) {
    case ElementId::kBody:
    case ElementId::kTable:
    case ElementId::kTd:
    case ElementId::kTh: AddAttr(tag, "background", ReferenceKind::kImage, true); break;
    case ElementId::kLink:
      if (std::optional<ReferenceKind> kind = LinkKind(tag)) {
        AddAttr(tag, "href", *kind);
        if (*kind == ReferenceKind::kImage) AddSrcset(tag, "imagesrcset");
      }
      break;
    case ElementId::kScript: AddAttr(tag, "src", ReferenceKind::kScript); break;
    case ElementId::kImg:
      AddAttr(tag, "src", ReferenceKind::kImage);
      AddSrcset(tag, "srcset");
      break;
    case ElementId::kSource:
      if (context.parent_is_picture) AddSrcset(tag, "srcset");
      break;
    case ElementId::kInput:
      if (TrimmedEquals(tag.Value("type"), "image")) AddAttr(tag, "src", ReferenceKind::kImage, true);
      break;
    case ElementId::kIframe:
      // A srcdoc frame is a document written into the attribute; its
      // references resolve against this document's base. srcdoc wins over src.
      if (std::optional<std::string_view> srcdoc = tag.Value("srcdoc")) {
        Srcdoc(*srcdoc);
      } else {
        AddAttr(tag, "src", ReferenceKind::kFrame);
      }
      break;
    case ElementId::kFrame: AddAttr(tag, "src", ReferenceKind::kFrame); break;
    case ElementId::kObject: AddAttr(tag, "data", ReferenceKind::kObject, true); break;
    case ElementId::kEmbed: AddAttr(tag, "src", ReferenceKind::kObject); break;
    case ElementId::kVideo: AddAttr(tag, "poster", ReferenceKind::kImage); break;
    default: break;
  }
}

void ElementReferenceTable::Srcdoc(std::string_view html) {
  if (srcdoc_depth_ >= kMaxSrcdocDepth) return;
  ScanResult inner = ScanReferences(html, Syntax::kHtml, srcdoc_depth_ + 1);
  for (Reference& ref : inner.references) {
    ref.before_base = !base_seen_;
    result_.references.push_back(std::move(ref));
  }
}

void ElementReferenceTable::SvgReferences(const StartTag& tag) {
  const std::string_view name = tag.name();
  const bool image = name == "image" || name == "feimage";
  if (!image && name != "use") return;
  const Attribute* href = SvgHref(tag);
  if (!href) return;
  std::string_view url = text::Trim(tag.ValueOf(*href));
  if (image) {
    Add(ReferenceKind::kImage, url);
  } else if (!url.empty() && url[0] != '#') {  // a fragment of this document needs nothing
    Add(ReferenceKind::kSvgUse, url);
  }
}

// Where an external <use> points, and where definitions can go in the
// <svg> that holds it.
void ElementReferenceTable::RecordSvgUse(const StartTag& tag, const ElementContext& context) {
  const Attribute* href = SvgHref(tag);
  if (!href) return;
  std::string_view url = text::Trim(tag.ValueOf(*href));
  if (url.empty() || url[0] == '#') return;
  if (context.enclosing_svg_tag_end == 0 || href->quoted_value.empty()) return;
  result_.svg_uses.push_back({std::string(url), text::Splice{href->quoted_value.begin, href->quoted_value.end, ""},
                           context.enclosing_svg_tag_end});
}

void ElementReferenceTable::RemoveIntegrity(const StartTag& tag) {
  const Attribute* a = tag.Find("integrity");
  if (!a) return;
  // From the name to the end of the value, with the white space before it,
  // so removing it leaves the tag tidy.
  size_t begin = a->name.begin;
  size_t end = a->quoted_value.empty() ? a->name.end : std::max(a->name.end, a->quoted_value.end);
  while (begin > 0 && text::IsAsciiWhitespace(tag.input()[begin - 1])) --begin;
  result_.removals.push_back(text::Splice{begin, end, ""});
}

void ElementReferenceTable::Meta(const StartTag& tag) {
  if (std::optional<std::string_view> charset = tag.Value("charset"); charset && result_.declared_charset.empty())
    result_.declared_charset = text::ToLower(text::Trim(*charset));
  std::optional<std::string_view> equiv = tag.Value("http-equiv");
  if (!equiv) return;
  std::optional<std::string_view> content = tag.Value("content");
  if (TrimmedEquals(equiv, "content-type") && content && result_.declared_charset.empty()) {
    result_.declared_charset = mime::CharsetFromContentType(*content);
  } else if (TrimmedEquals(equiv, "content-security-policy")) {
    result_.removals.push_back(text::Splice{tag.source().begin, tag.source().end, ""});
  }
}

ElementReferenceTable::Marks ElementReferenceTable::Mark() const {
  return {result_.references.size(), result_.sprite_like_ids.size(), result_.removals.size(), result_.svg_uses.size(),
          result_.var_uses.size()};
}

void ElementReferenceTable::Rewind(const Marks& marks) {
  result_.references.resize(marks.references);
  result_.sprite_like_ids.resize(marks.ids);
  result_.removals.resize(marks.removals);
  result_.svg_uses.resize(marks.svg_uses);
  result_.var_uses.resize(marks.var_uses);
}

void ElementReferenceTable::TitleText(std::string_view decoded, std::string_view source) {
  result_.title.append(decoded);
  result_.title_source.append(source);
}

void ElementReferenceTable::ProcessingInstruction(std::string_view pi) {
  if (!pi.starts_with("?xml-stylesheet") || pi.size() < 16 || !text::IsAsciiWhitespace(pi[15])) return;
  pi.remove_prefix(15);
  if (pi.ends_with('?')) pi.remove_suffix(1);
  std::optional<std::string_view> type = PseudoAttribute(pi, "type");
  // An alternate sheet is fetched too, though not applied unless chosen.
  if (type && !text::EqualsIgnoringCase(text::Trim(*type), "text/css")) return;
  if (std::optional<std::string_view> href = PseudoAttribute(pi, "href")) Add(ReferenceKind::kStylesheet, *href);
}

}  // namespace webcrate::html
