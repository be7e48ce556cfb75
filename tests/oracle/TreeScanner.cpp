#include "TreeScanner.h"

#include <gumbo.h>

#include <algorithm>

#include "ParsedHtml.h"
#include "capture/css/CssReferences.h"
#include "capture/html/Srcset.h"
#include "capture/html/SvgSprite.h"
#include "capture/mime/ContentType.h"
#include "capture/text/Ascii.h"

namespace webcrate::html {
namespace {

// Attribute values as the scanner keeps them.
std::string Trim(std::string_view value) { return std::string(text::Trim(value)); }

std::vector<std::string> Tokens(std::string_view value) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && text::IsAsciiWhitespace(value[i])) ++i;
    size_t start = i;
    while (i < value.size() && !text::IsAsciiWhitespace(value[i])) ++i;
    if (i > start) tokens.push_back(text::ToLower(value.substr(start, i - start)));
  }
  return tokens;
}

bool Has(const std::vector<std::string>& tokens, std::string_view token) {
  return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

class Scanner {
 public:
  Scanner(std::string_view html, Syntax syntax, int srcdoc_depth)
      : html_(html), syntax_(syntax), srcdoc_depth_(srcdoc_depth) {}

  ScanResult Run() {
    ParsedHtml parsed(html_);
    html_ = parsed.Source();
    doc_.declared_charset = mime::CharsetFromBom(html_);
    if (syntax_ == Syntax::kXml) XmlStylesheets(parsed.DocumentNode());
    Walk(parsed.Root());
    if (doc_.head_insert_offset == 0) doc_.head_insert_offset = AfterDoctype();
    html_ = {};
    return std::move(doc_);
  }

 private:
  // Just after a leading <!DOCTYPE ...>, so an insertion keeps the page
  // out of quirks mode.
  size_t AfterDoctype() const {
    size_t i = html_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < html_.size() && text::IsAsciiWhitespace(html_[i])) ++i;
    if (text::ToLower(html_.substr(i, 9)) != "<!doctype") return i;
    size_t close = html_.find('>', i);
    return close == std::string_view::npos ? i : close + 1;
  }

  size_t OffsetOf(const char* p) const {
    if (p < html_.data() || p > html_.data() + html_.size()) return 0;
    return static_cast<size_t>(p - html_.data());
  }
  bool InSource(const GumboStringPiece& piece) const {
    return piece.data != nullptr && piece.length > 0 && piece.data >= html_.data() &&
           piece.data + piece.length <= html_.data() + html_.size();
  }

  static const GumboAttribute* Attr(const GumboElement& e, const char* name,
                                    GumboAttributeNamespaceEnum ns = GUMBO_ATTR_NAMESPACE_NONE) {
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      if (a->attr_namespace == ns && text::ToLower(a->name) == name) return a;
    }
    return nullptr;
  }

  void Add(ReferenceKind kind, std::string_view url, std::string custom_property = "",
           bool initial_value = false, bool resolved_late = false, bool utf8_query = false) {
    std::string trimmed = Trim(url);
    if (trimmed.empty()) return;
    doc_.references.push_back({kind, std::move(trimmed), !base_seen_, std::move(custom_property), initial_value,
                               resolved_late, utf8_query});
  }
  void AddAttr(const GumboElement& e, const char* name, ReferenceKind kind) {
    if (const GumboAttribute* a = Attr(e, name)) Add(kind, a->value);
  }
  void AddLateAttr(const GumboElement& e, const char* name, ReferenceKind kind) {
    if (const GumboAttribute* a = Attr(e, name)) Add(kind, a->value, "", false, true);
  }
  void AddSrcset(const GumboElement& e) {
    if (const GumboAttribute* a = Attr(e, "srcset")) {
      for (const SrcsetCandidate& candidate : ParseSrcset(a->value)) {
        Add(ReferenceKind::kImage, candidate.url);
      }
    }
  }
  // Chromium writes the query of an @import, and of any url() in a style
  // attribute, in UTF-8 whatever the document's encoding.
  enum class CssSource { kStyleElement, kStyleAttribute };
  void AddCss(std::string_view css, CssSource source) {
    css::Stylesheet sheet = css::ScanStylesheet(css);
    for (css::Reference& ref : sheet.references) {
      if (ref.unread_fallback) continue;  // a font source no reader loads
      bool import = ref.kind == css::ReferenceKind::kImport;
      Add(import ? ReferenceKind::kStylesheet
          : ref.kind == css::ReferenceKind::kFontFace ? ReferenceKind::kFont
                                                      : ReferenceKind::kImage,
          ref.url, std::move(ref.custom_property), ref.initial_value, false,
          import || source == CssSource::kStyleAttribute);
    }
    for (std::string& name : sheet.var_uses) {
      std::pair<std::string, bool> use{std::move(name), !base_seen_};
      if (std::find(doc_.var_uses.begin(), doc_.var_uses.end(), use) == doc_.var_uses.end()) {
        doc_.var_uses.push_back(std::move(use));
      }
    }
  }

  // <?xml-stylesheet href="x.css" type="text/css"?> before the root element.
  // The HTML parser reads a processing instruction as a comment holding
  // "?xml-stylesheet ...?".
  void XmlStylesheets(const GumboNode* document) {
    const GumboVector& children = document->v.document.children;
    for (unsigned i = 0; i < children.length; ++i) {
      auto* node = static_cast<const GumboNode*>(children.data[i]);
      if (node->type == GUMBO_NODE_ELEMENT) break;
      if (node->type != GUMBO_NODE_COMMENT) continue;
      std::string_view pi = node->v.text.text;
      if (!pi.starts_with("?xml-stylesheet") || pi.size() < 16 || !text::IsAsciiWhitespace(pi[15])) continue;
      pi.remove_prefix(15);
      if (pi.ends_with('?')) pi.remove_suffix(1);
      std::optional<std::string> type = PseudoAttribute(pi, "type");
      // An alternate sheet is fetched too, though not applied unless chosen.
      if (type && text::ToLower(Trim(*type)) != "text/css") continue;
      if (std::optional<std::string> href = PseudoAttribute(pi, "href")) Add(ReferenceKind::kStylesheet, *href);
    }
  }

  // A pseudo-attribute (name="value" or name='value') of a processing
  // instruction; character references are left as written.
  static std::optional<std::string> PseudoAttribute(std::string_view pi, std::string_view name) {
    size_t at = 0;
    while (at < pi.size()) {
      while (at < pi.size() && text::IsAsciiWhitespace(pi[at])) ++at;
      size_t name_end = pi.find('=', at);
      if (name_end == std::string_view::npos) return std::nullopt;
      std::string_view found = text::Trim(pi.substr(at, name_end - at));
      size_t quote = name_end + 1;
      while (quote < pi.size() && text::IsAsciiWhitespace(pi[quote])) ++quote;
      if (quote >= pi.size() || (pi[quote] != '"' && pi[quote] != '\'')) return std::nullopt;
      size_t close = pi.find(pi[quote], quote + 1);
      if (close == std::string_view::npos) return std::nullopt;
      if (found == name) return std::string(pi.substr(quote + 1, close - quote - 1));
      at = close + 1;
    }
    return std::nullopt;
  }

  void AddStyleText(const GumboElement& e) {
    for (unsigned i = 0; i < e.children.length; ++i) {
      auto* child = static_cast<const GumboNode*>(e.children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
          child->type == GUMBO_NODE_CDATA)
        AddCss(child->v.text.text, CssSource::kStyleElement);
    }
  }

  // The source range of an attribute, from its name to the end of its value,
  // with the white space before it, so removing it leaves the tag tidy.
  std::optional<text::Splice> AttributeRange(const GumboAttribute& a) const {
    if (!InSource(a.original_name)) return std::nullopt;
    size_t begin = OffsetOf(a.original_name.data);
    size_t end = begin + a.original_name.length;
    if (InSource(a.original_value)) {
      end = std::max(end, OffsetOf(a.original_value.data) + a.original_value.length);
    }
    while (begin > 0 && text::IsAsciiWhitespace(html_[begin - 1])) --begin;
    return text::Splice{begin, end, ""};
  }

  static std::string TagName(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    GumboStringPiece name = e.original_tag;
    gumbo_tag_from_original_text(&name);
    return text::ToLower(std::string_view(name.data, name.length));
  }

  void Element(const GumboElement& e, const GumboNode* parent) {
    const std::string tag = TagName(e);
    RecordDocumentFacts(e, tag, parent);
    FindReferences(e, tag, parent);
  }

  // What the edits and the archive's header need to know: ids, the title,
  // the declared charset, the first <base href>, where a <base> may go,
  // and the attributes and elements an offline copy must lose.
  void RecordDocumentFacts(const GumboElement& e, const std::string& tag, const GumboNode* parent) {
    if (const GumboAttribute* id = Attr(e, "id"); id && MayTakeSpriteIdPrefix(id->value))
      doc_.sprite_like_ids.emplace_back(id->value);
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
      if (tag == "use") RecordSvgUse(e, parent);
      return;
    }
    switch (e.tag) {
      case GUMBO_TAG_HEAD:
        if (InSource(e.original_tag))
          doc_.head_insert_offset = OffsetOf(e.original_tag.data) + e.original_tag.length;
        break;
      case GUMBO_TAG_HTML:
        if (InSource(e.original_tag) && doc_.head_insert_offset == 0)
          doc_.head_insert_offset = OffsetOf(e.original_tag.data) + e.original_tag.length;
        break;
      case GUMBO_TAG_BASE:
        if (const GumboAttribute* href = Attr(e, "href"); href && !doc_.base_href) {
          base_seen_ = true;
          doc_.base_href = Trim(href->value);
          if (InSource(href->original_value) && href->value_start.offset != 0) {
            size_t begin = OffsetOf(href->original_value.data);
            doc_.base_href_value = text::Splice{begin, begin + href->original_value.length, ""};
          }
        }
        break;
      case GUMBO_TAG_SCRIPT:
        RemoveIntegrity(e);
        break;
      case GUMBO_TAG_LINK:
        if (LinkKind(e)) RemoveIntegrity(e);
        break;
      case GUMBO_TAG_META:
        Meta(e);
        break;
      case GUMBO_TAG_TITLE:
        if (!title_seen_) {
          title_seen_ = true;
          for (unsigned i = 0; i < e.children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(e.children.data[i]);
            if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE) continue;
            doc_.title += child->v.text.text;
            const GumboStringPiece& source = child->v.text.original_text;
            if (InSource(source)) doc_.title_source.append(source.data, source.length);
          }
        }
        break;
      default:
        break;
    }
  }

  // The resources the element needs to display.
  void FindReferences(const GumboElement& e, const std::string& tag, const GumboNode* parent) {
    if (const GumboAttribute* style = Attr(e, "style")) AddCss(style->value, CssSource::kStyleAttribute);
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
      SvgReferences(e, tag);
      return;
    }
    switch (e.tag) {
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_TABLE:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        AddLateAttr(e, "background", ReferenceKind::kImage);
        break;
      case GUMBO_TAG_LINK:
        if (std::optional<ReferenceKind> kind = LinkKind(e)) {
          AddAttr(e, "href", *kind);
          if (*kind == ReferenceKind::kImage) AddImageSrcset(e);
        }
        break;
      case GUMBO_TAG_SCRIPT:
        AddAttr(e, "src", ReferenceKind::kScript);
        break;
      case GUMBO_TAG_IMG:
        AddAttr(e, "src", ReferenceKind::kImage);
        AddSrcset(e);
        break;
      case GUMBO_TAG_SOURCE:
        if (parent && parent->type == GUMBO_NODE_ELEMENT && TagName(parent->v.element) == "picture") {
          AddSrcset(e);
        }
        break;
      case GUMBO_TAG_INPUT:
        if (const GumboAttribute* type = Attr(e, "type"); type && text::ToLower(Trim(type->value)) == "image")
          AddLateAttr(e, "src", ReferenceKind::kImage);
        break;
      case GUMBO_TAG_IFRAME:
        // A srcdoc frame is a document written into the attribute; its
        // references resolve against this document's base.
        if (const GumboAttribute* srcdoc = Attr(e, "srcdoc")) {
          if (srcdoc_depth_ < kMaxSrcdocDepth) {
            ScanResult inner = Scanner(srcdoc->value, Syntax::kHtml, srcdoc_depth_ + 1).Run();
            for (Reference& ref : inner.references) {
              ref.before_base = !base_seen_;
              doc_.references.push_back(std::move(ref));
            }
          }
          break;  // srcdoc wins over src
        }
        AddAttr(e, "src", ReferenceKind::kFrame);
        break;
      case GUMBO_TAG_FRAME:
        AddAttr(e, "src", ReferenceKind::kFrame);
        break;
      case GUMBO_TAG_OBJECT:
        AddLateAttr(e, "data", ReferenceKind::kObject);
        break;
      case GUMBO_TAG_EMBED:
        AddAttr(e, "src", ReferenceKind::kObject);
        break;
      case GUMBO_TAG_VIDEO:
        AddAttr(e, "poster", ReferenceKind::kImage);
        break;
      case GUMBO_TAG_STYLE:
        AddStyleText(e);
        break;
      default:
        break;
    }
  }

  static const GumboAttribute* SvgHref(const GumboElement& e) {
    const GumboAttribute* href = Attr(e, "href");
    return href ? href : Attr(e, "href", GUMBO_ATTR_NAMESPACE_XLINK);
  }

  // An external reference's <use> (a fragment of this document needs nothing).
  static std::optional<std::string> ExternalUse(const GumboAttribute* href) {
    if (!href) return std::nullopt;
    std::string url = Trim(href->value);
    if (url.empty() || url[0] == '#') return std::nullopt;
    return url;
  }

  void SvgReferences(const GumboElement& e, const std::string& tag) {
    if (tag == "style") {
      AddStyleText(e);
      return;
    }
    const GumboAttribute* href = SvgHref(e);
    if (!href) return;
    if (tag == "image" || tag == "feimage") {
      Add(ReferenceKind::kImage, href->value);
    } else if (tag == "use") {
      if (std::optional<std::string> url = ExternalUse(href)) Add(ReferenceKind::kSvgUse, *url);
    }
  }

  // Where an external <use> points, and where definitions can go in the
  // <svg> that holds it.
  void RecordSvgUse(const GumboElement& e, const GumboNode* parent) {
    const GumboAttribute* href = SvgHref(e);
    std::optional<std::string> url = ExternalUse(href);
    if (!url) return;
    const GumboNode* svg = parent;
    while (svg && !(svg->type == GUMBO_NODE_ELEMENT && svg->v.element.tag == GUMBO_TAG_SVG))
      svg = svg->parent;
    if (svg && InSource(svg->v.element.original_tag) && InSource(href->original_value) &&
        href->value_start.offset != 0) {
      const GumboStringPiece& svg_tag = svg->v.element.original_tag;
      size_t begin = OffsetOf(href->original_value.data);
      doc_.svg_uses.push_back({*url, text::Splice{begin, begin + href->original_value.length, ""},
                               OffsetOf(svg_tag.data) + svg_tag.length});
    }
  }

  // What a <link> loads, by its rel (and as, for preloads); nullopt for the
  // links an archive leaves out.
  static std::optional<ReferenceKind> LinkKind(const GumboElement& e) {
    const GumboAttribute* rel_attr = Attr(e, "rel");
    if (!rel_attr) return std::nullopt;
    std::vector<std::string> rel = Tokens(rel_attr->value);
    std::string as;
    if (const GumboAttribute* a = Attr(e, "as")) as = text::ToLower(Trim(a->value));
    if (Has(rel, "stylesheet")) return ReferenceKind::kStylesheet;
    if (Has(rel, "icon") || Has(rel, "apple-touch-icon") || Has(rel, "apple-touch-icon-precomposed") ||
        Has(rel, "mask-icon"))
      return ReferenceKind::kIcon;
    if (Has(rel, "modulepreload")) return ReferenceKind::kScript;
    if (Has(rel, "preload")) {
      if (as == "style") return ReferenceKind::kStylesheet;
      if (as == "font") return ReferenceKind::kFont;
      if (as == "image") return ReferenceKind::kImage;
      if (as == "script") return ReferenceKind::kScript;
    }
    return std::nullopt;
  }

  // <link rel=preload as=image imagesrcset>
  void AddImageSrcset(const GumboElement& e) {
    if (const GumboAttribute* a = Attr(e, "imagesrcset")) {
      for (const SrcsetCandidate& candidate : ParseSrcset(a->value))
        Add(ReferenceKind::kImage, candidate.url);
    }
  }

  void RemoveIntegrity(const GumboElement& e) {
    if (const GumboAttribute* a = Attr(e, "integrity")) {
      if (auto range = AttributeRange(*a)) doc_.removals.push_back(*range);
    }
  }

  void Meta(const GumboElement& e) {
    if (const GumboAttribute* charset = Attr(e, "charset"); charset && doc_.declared_charset.empty()) {
      doc_.declared_charset = text::ToLower(Trim(charset->value));
    }
    const GumboAttribute* equiv = Attr(e, "http-equiv");
    if (!equiv) return;
    std::string name = text::ToLower(Trim(equiv->value));
    const GumboAttribute* content = Attr(e, "content");
    if (name == "content-type" && content && doc_.declared_charset.empty()) {
      doc_.declared_charset = mime::CharsetFromContentType(content->value);
    } else if (name == "content-security-policy" && InSource(e.original_tag)) {
      size_t begin = OffsetOf(e.original_tag.data);
      doc_.removals.push_back(text::Splice{begin, begin + e.original_tag.length, ""});
    }
  }

  // Iterative, so a deeply nested page cannot exhaust the stack.
  void Walk(const GumboNode* root) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      // An inert <template>'s content is never shown; a declarative shadow
      // root's is.
      if (node->type != GUMBO_NODE_ELEMENT && !(node->type == GUMBO_NODE_TEMPLATE && IsShadowRoot(node->v.element)))
        continue;
      const GumboElement& e = node->v.element;
      Element(e, node->parent);
      for (unsigned i = e.children.length; i > 0; --i) {
        stack.push_back(static_cast<const GumboNode*>(e.children.data[i - 1]));
      }
    }
  }

  static bool IsShadowRoot(const GumboElement& e) {
    const GumboAttribute* mode = Attr(e, "shadowrootmode");
    if (!mode) return false;
    std::string value = text::ToLower(mode->value);
    return value == "open" || value == "closed";
  }

  static constexpr int kMaxSrcdocDepth = 5;
  std::string_view html_;
  Syntax syntax_ = Syntax::kHtml;
  int srcdoc_depth_ = 0;
  bool base_seen_ = false;  // the first <base href> has been met
  ScanResult doc_;
  bool title_seen_ = false;
};

}  // namespace

ScanResult ScanDocumentByTree(std::string_view html, Syntax syntax) { return Scanner(html, syntax, 0).Run(); }

}  // namespace webcrate::html
