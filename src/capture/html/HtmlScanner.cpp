#include "capture/html/HtmlScanner.h"

#include <gumbo.h>

#include <algorithm>

#include "capture/css/CssReferences.h"
#include "capture/html/ContentType.h"
#include "capture/html/Srcset.h"

namespace webcrate::html {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsHtmlSpace(text[b])) ++b;
  while (e > b && IsHtmlSpace(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsHtmlSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsHtmlSpace(text[i])) ++i;
    if (i > start) tokens.push_back(Lower(text.substr(start, i - start)));
  }
  return tokens;
}

bool Has(const std::vector<std::string>& tokens, std::string_view token) {
  return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

class Scanner {
 public:
  Scanner(std::string_view html, int srcdoc_depth) : html_(html), srcdoc_depth_(srcdoc_depth) {}

  Document Run() {
    ParsedHtml parsed(html_);
    html_ = parsed.Source();
    doc_.declared_charset = CharsetFromBom(html_);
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
    while (i < html_.size() && IsHtmlSpace(html_[i])) ++i;
    if (Lower(html_.substr(i, 9)) != "<!doctype") return i;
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
      if (a->attr_namespace == ns && Lower(a->name) == name) return a;
    }
    return nullptr;
  }

  void Add(ReferenceKind kind, std::string_view url) {
    std::string trimmed = Trim(url);
    if (!trimmed.empty()) doc_.references.push_back({kind, std::move(trimmed)});
  }
  void AddAttr(const GumboElement& e, const char* name, ReferenceKind kind) {
    if (const GumboAttribute* a = Attr(e, name)) Add(kind, a->value);
  }
  void AddSrcset(const GumboElement& e) {
    if (const GumboAttribute* a = Attr(e, "srcset")) {
      for (const SrcsetCandidate& candidate : ParseSrcset(a->value)) {
        Add(ReferenceKind::kImage, candidate.url);
      }
    }
  }
  void AddCss(std::string_view css) {
    for (const css::Reference& ref : css::FindReferences(css)) {
      Add(ref.kind == css::ReferenceKind::kImport ? ReferenceKind::kStylesheet
          : ref.kind == css::ReferenceKind::kFontFace ? ReferenceKind::kFont
                                                      : ReferenceKind::kImage,
          ref.url);
    }
  }

  void AddStyleText(const GumboElement& e) {
    for (unsigned i = 0; i < e.children.length; ++i) {
      auto* child = static_cast<const GumboNode*>(e.children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
          child->type == GUMBO_NODE_CDATA)
        AddCss(child->v.text.text);
    }
  }

  // The source range of an attribute, from its name to the end of its value,
  // with the white space before it, so removing it leaves the tag tidy.
  std::optional<Splice> AttributeRange(const GumboAttribute& a) const {
    if (!InSource(a.original_name)) return std::nullopt;
    size_t begin = OffsetOf(a.original_name.data);
    size_t end = begin + a.original_name.length;
    if (InSource(a.original_value)) {
      end = std::max(end, OffsetOf(a.original_value.data) + a.original_value.length);
    }
    while (begin > 0 && IsHtmlSpace(html_[begin - 1])) --begin;
    return Splice{begin, end, ""};
  }

  static std::string TagName(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    GumboStringPiece name = e.original_tag;
    gumbo_tag_from_original_text(&name);
    return Lower(std::string_view(name.data, name.length));
  }

  void Element(const GumboElement& e, const GumboNode* parent) {
    const std::string tag = TagName(e);
    if (const GumboAttribute* id = Attr(e, "id")) doc_.ids.emplace_back(id->value);
    if (const GumboAttribute* style = Attr(e, "style")) AddCss(style->value);

    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
      SvgElement(e, tag, parent);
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
      case GUMBO_TAG_BODY:
        AddAttr(e, "background", ReferenceKind::kImage);
        break;
      case GUMBO_TAG_TABLE:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        AddAttr(e, "background", ReferenceKind::kImage);
        break;
      case GUMBO_TAG_BASE:
        if (const GumboAttribute* href = Attr(e, "href"); href && !doc_.base_href) {
          doc_.base_href = Trim(href->value);
          if (InSource(href->original_value) && href->value_start.offset != 0) {
            size_t begin = OffsetOf(href->original_value.data);
            doc_.base_href_value = Splice{begin, begin + href->original_value.length, ""};
          }
        }
        break;
      case GUMBO_TAG_LINK:
        Link(e);
        break;
      case GUMBO_TAG_SCRIPT:
        RemoveIntegrity(e);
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
        if (const GumboAttribute* type = Attr(e, "type"); type && Lower(Trim(type->value)) == "image")
          AddAttr(e, "src", ReferenceKind::kImage);
        break;
      case GUMBO_TAG_IFRAME:
        // A srcdoc frame is a document written into the attribute; its
        // references resolve against this document's base.
        if (const GumboAttribute* srcdoc = Attr(e, "srcdoc")) {
          if (srcdoc_depth_ < kMaxSrcdocDepth) {
            Document inner = Scanner(srcdoc->value, srcdoc_depth_ + 1).Run();
            for (Reference& ref : inner.references) doc_.references.push_back(std::move(ref));
          }
          break;  // srcdoc wins over src
        }
        AddAttr(e, "src", ReferenceKind::kFrame);
        break;
      case GUMBO_TAG_FRAME:
        AddAttr(e, "src", ReferenceKind::kFrame);
        break;
      case GUMBO_TAG_OBJECT:
        AddAttr(e, "data", ReferenceKind::kObject);
        break;
      case GUMBO_TAG_EMBED:
        AddAttr(e, "src", ReferenceKind::kObject);
        break;
      case GUMBO_TAG_VIDEO:
        AddAttr(e, "poster", ReferenceKind::kImage);
        break;
      case GUMBO_TAG_META:
        Meta(e);
        break;
      case GUMBO_TAG_TITLE:
        if (!title_seen_) {
          title_seen_ = true;
          for (unsigned i = 0; i < e.children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(e.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
              doc_.title += child->v.text.text;
          }
        }
        break;
      case GUMBO_TAG_STYLE:
        AddStyleText(e);
        break;
      default:
        break;
    }
  }

  void SvgElement(const GumboElement& e, const std::string& tag, const GumboNode* parent) {
    if (tag == "style") {
      AddStyleText(e);
      return;
    }
    const GumboAttribute* href = Attr(e, "href");
    if (!href) href = Attr(e, "href", GUMBO_ATTR_NAMESPACE_XLINK);
    if (!href) return;
    if (tag == "image" || tag == "feimage") {
      Add(ReferenceKind::kImage, href->value);
    } else if (tag == "use") {
      std::string url = Trim(href->value);
      if (url.empty() || url[0] == '#') return;  // a fragment of this document
      Add(ReferenceKind::kSvgUse, url);
      const GumboNode* svg = parent;
      while (svg && !(svg->type == GUMBO_NODE_ELEMENT && svg->v.element.tag == GUMBO_TAG_SVG))
        svg = svg->parent;
      if (svg && InSource(svg->v.element.original_tag) && InSource(href->original_value) &&
          href->value_start.offset != 0) {
        const GumboStringPiece& svg_tag = svg->v.element.original_tag;
        size_t begin = OffsetOf(href->original_value.data);
        doc_.svg_uses.push_back({url, Splice{begin, begin + href->original_value.length, ""},
                                 OffsetOf(svg_tag.data) + svg_tag.length});
      }
    }
  }

  void Link(const GumboElement& e) {
    const GumboAttribute* rel_attr = Attr(e, "rel");
    if (!rel_attr) return;
    std::vector<std::string> rel = Tokens(rel_attr->value);
    std::string as;
    if (const GumboAttribute* a = Attr(e, "as")) as = Lower(Trim(a->value));
    std::optional<ReferenceKind> kind;
    if (Has(rel, "stylesheet")) {
      kind = ReferenceKind::kStylesheet;
    } else if (Has(rel, "icon") || Has(rel, "apple-touch-icon") ||
               Has(rel, "apple-touch-icon-precomposed") || Has(rel, "mask-icon")) {
      kind = ReferenceKind::kIcon;
    } else if (Has(rel, "modulepreload")) {
      kind = ReferenceKind::kScript;
    } else if (Has(rel, "preload")) {
      if (as == "style") kind = ReferenceKind::kStylesheet;
      else if (as == "font") kind = ReferenceKind::kFont;
      else if (as == "image") kind = ReferenceKind::kImage;
      else if (as == "script") kind = ReferenceKind::kScript;
    }
    if (!kind) return;
    RemoveIntegrity(e);
    AddAttr(e, "href", *kind);
    if (*kind == ReferenceKind::kImage) AddImageSrcset(e);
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
      doc_.declared_charset = Lower(Trim(charset->value));
    }
    const GumboAttribute* equiv = Attr(e, "http-equiv");
    if (!equiv) return;
    std::string name = Lower(Trim(equiv->value));
    const GumboAttribute* content = Attr(e, "content");
    if (name == "content-type" && content && doc_.declared_charset.empty()) {
      doc_.declared_charset = CharsetFromContentType(content->value);
    } else if (name == "content-security-policy" && InSource(e.original_tag)) {
      size_t begin = OffsetOf(e.original_tag.data);
      doc_.removals.push_back(Splice{begin, begin + e.original_tag.length, ""});
    }
  }

  // Iterative, so a deeply nested page cannot exhaust the stack.
  void Walk(const GumboNode* root) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      if (node->type != GUMBO_NODE_ELEMENT) continue;  // template contents are never shown
      const GumboElement& e = node->v.element;
      Element(e, node->parent);
      for (unsigned i = e.children.length; i > 0; --i) {
        stack.push_back(static_cast<const GumboNode*>(e.children.data[i - 1]));
      }
    }
  }

  static constexpr int kMaxSrcdocDepth = 5;
  std::string_view html_;
  int srcdoc_depth_ = 0;
  Document doc_;
  bool title_seen_ = false;
};

}  // namespace

Document ScanDocument(std::string_view html) { return Scanner(html, 0).Run(); }

std::string QuoteAttribute(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out + "\"";
}

std::string ApplySplices(std::string_view text, std::vector<Splice> splices) {
  std::sort(splices.begin(), splices.end(),
            [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size() + 256);
  size_t at = 0;
  for (const Splice& s : splices) {
    if (s.begin < at || s.end < s.begin || s.end > text.size()) continue;  // overlapping: skip
    out.append(text.substr(at, s.begin - at));
    out.append(s.text);
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace webcrate::html
