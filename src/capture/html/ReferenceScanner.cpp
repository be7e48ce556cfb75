#include "capture/html/ReferenceScanner.h"

#include <algorithm>
#include <string>
#include <vector>

#include "capture/html/DocumentBuilder.h"
#include "capture/html/ElementNames.h"
#include "capture/html/OpenElements.h"
#include "capture/html/StartTag.h"
#include "capture/html/Tokenizer.h"
#include "capture/mime/ContentType.h"
#include "capture/text/Ascii.h"

namespace webcrate::html {
namespace {

bool IsSpaceOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return text::IsAsciiWhitespace(c) || c == '\r'; });
}

bool IsShadowRoot(const StartTag& tag) {
  std::optional<std::string_view> mode = tag.Value("shadowrootmode");
  return mode && (text::EqualsIgnoringCase(*mode, "open") || text::EqualsIgnoringCase(*mode, "closed"));
}

}  // namespace

class ReferenceScan {
 public:
  ReferenceScan(Syntax syntax, int srcdoc_depth)
      : syntax_(syntax), builder_(srcdoc_depth), tokenizer_(std::string_view(), false) {}

  void Feed(std::string_view page, bool complete) {
    if (finished_) return;
    if (page.size() >= kMaxScannedBytes) {
      page = page.substr(0, kMaxScannedBytes);
      complete = true;
    }
    input_ = page;
    tokenizer_.Extend(input_, complete);
    for (;;) {
      const Token& token = tokenizer_.Next();
      if (token.type == TokenType::kNeedMoreInput) return;  // a token of the style's text may follow
      if (token.type != TokenType::kCharacters) FlushStyle();
      switch (token.type) {
        case TokenType::kCharacters: Characters(token); break;
        case TokenType::kStartTag: StartTagToken(token); break;
        case TokenType::kEndTag: EndTagToken(token); break;
        case TokenType::kComment: Comment(token); break;
        case TokenType::kDoctype: break;
        case TokenType::kEndOfFile:
        case TokenType::kNeedMoreInput: finished_ = true; return;
      }
      tokenizer_.SetCdataAllowed(elements_.InForeignContent());
      tokenizer_.SetDataTextWanted(WantsDataText());
    }
  }

  const Document& document() const { return builder_.document(); }
  size_t settled() const {
    const bool replaceable = body_started_ && frameset_ok_ && !frameset_;
    return replaceable ? body_marks_.references : document().references.size();
  }

  Document Finish() {
    Feed(input_, true);
    Document& doc = builder_.document();
    // A BOM says more than any <meta>.
    if (std::string bom = mime::CharsetFromBom(input_); !bom.empty()) doc.declared_charset = std::move(bom);
    if (doc.head_insert_offset == 0) doc.head_insert_offset = AfterDoctype();
    return std::move(doc);
  }

 private:
  // Just after a leading <!DOCTYPE ...>, so an insertion keeps the page
  // out of quirks mode.
  size_t AfterDoctype() const {
    size_t i = input_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < input_.size() && text::IsAsciiWhitespace(input_[i])) ++i;
    if (!text::EqualsIgnoringCase(input_.substr(i, 9), "<!doctype")) return i;
    size_t close = input_.find('>', i);
    return close == std::string_view::npos ? i : close + 1;
  }

  // Whether text in the data state can still tell anything (Characters):
  // once the body has begun for good, only an SVG <style>'s text does.
  bool WantsDataText() const {
    return style_depth_ != 0 || title_depth_ != 0 || !body_started_ || frameset_ok_ || !root_open_ || !head_seen_;
  }

  void Characters(const Token& token) {
    if (style_depth_ != 0 && elements_.size() == style_depth_) {
      const bool cdata = token.kind == TextKind::kCdata;
      if (cdata != style_cdata_) FlushStyle();
      style_cdata_ = cdata;
      style_text_.append(tokenizer_.TextOf(token.text, token.kind, text_buffer_));
    }
    if (title_depth_ != 0 && elements_.size() == title_depth_) {
      builder_.TitleText(tokenizer_.TextOf(token.text, token.kind, text_buffer_), tokenizer_.Raw(token.text));
    }
    if (token.kind == TextKind::kData && !IsSpaceOnly(tokenizer_.Raw(token.text))) {
      root_open_ = head_seen_ = true;
      if (!InTemplate()) {
        StartBody();
        frameset_ok_ = false;
      }
    }
  }

  void FlushStyle() {
    if (style_text_.empty()) return;
    builder_.StyleText(style_text_);
    style_text_.clear();
  }

  void Comment(const Token& token) {
    if (syntax_ == Syntax::kXml && !root_open_)
      builder_.ProcessingInstruction(tokenizer_.TextOf(token.text, TextKind::kRaw, text_buffer_));
  }

  bool InTemplate() const { return templates_ > 0; }

  // The attributes of `tag` that the element already open lacks, read as
  // the element's, and recorded as its own.
  void MergeAttributes(const StartTag& tag, std::vector<std::string>& names) {
    merged_.clear();
    for (const Attribute& a : tag.token().attributes) {
      std::string_view name = tokenizer_.TextOf(a.name, TextKind::kName, text_buffer_);
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      names.emplace_back(name);
      merged_.push_back(a);
    }
    if (merged_.empty()) return;
    Token added = tag.token();
    added.attributes = merged_;
    builder_.Element(StartTag(tokenizer_, added, tag.name(), buffers_), {});
  }

  void RecordAttributeNames(const StartTag& tag, std::vector<std::string>& names) {
    for (const Attribute& a : tag.token().attributes)
      names.emplace_back(tokenizer_.TextOf(a.name, TextKind::kName, text_buffer_));
  }

  void StartBody() {
    if (body_started_) return;
    body_started_ = true;
    body_marks_ = builder_.Mark();
  }

  // Start tags after which a <frameset> no longer replaces the body.
  static bool EndsFramesetOk(const StartTag& tag) {
    if (tag.traits().id() == ElementId::kInput) {
      std::optional<std::string_view> type = tag.Value("type");
      return !(type && text::EqualsIgnoringCase(*type, "hidden"));
    }
    return tag.traits().Has(ElementTraits::kEndsFramesetOk);
  }

  // Whether a start tag in SVG or MathML content follows the HTML rules:
  // at an integration point, or one that leaves foreign content.
  bool StartsHtml(const StartTag& tag) {
    const OpenElement& current = elements_.Current();
    const std::string_view name = tag.name();
    if (current.html_integration) return true;
    if (current.text_integration && name != "mglyph" && name != "malignmark") return true;
    if (current.ns == Namespace::kMathMl && name == "svg" &&
        elements_.Named(elements_.size() - 1, input_, "annotation-xml"))
      return true;
    const bool breakout = tag.traits().id() == ElementId::kFont
                              ? tag.Find("color") || tag.Find("face") || tag.Find("size")
                              : tag.traits().Has(ElementTraits::kBreakout);
    if (!breakout) return false;
    elements_.PopForeign();
    return true;
  }

  // A tag's name, lower case: a view of the input unless it needs
  // decoding. Nothing else writes name_buffer_ while the tag is read.
  std::string_view NameOf(const Token& token) {
    return token.plain_name ? tokenizer_.Raw(token.text) : tokenizer_.TextOf(token.text, TextKind::kName, name_buffer_);
  }

  void StartTagToken(const Token& token) {
    root_existed_ = root_open_;
    root_open_ = true;
    const std::string_view name = NameOf(token);
    StartTag tag(tokenizer_, token, name, buffers_);
    if (elements_.InForeignContent() && !StartsHtml(tag)) {
      ForeignStartTag(tag, token.text, elements_.Current().ns);
      return;
    }
    if (tag.traits().id() != ElementId::kImage) {
      HtmlStartTag(tag, token.text);
      return;
    }
    // Read as <img>, as the parser does.
    HtmlStartTag(StartTag(tokenizer_, token, "img", buffers_), token.text);
  }

  OpenElement NewElement(const StartTag& tag, Span name, Namespace ns) const {
    OpenElement e;
    e.name = name;
    e.start_tag_end = tag.source().end;
    e.ns = ns;
    if (ns == Namespace::kHtml) e.traits = tag.traits();
    e.inert = elements_.InertContent();
    return e;
  }

  bool TooDeep() const { return elements_.size() >= kMaxNestingDepth; }

  void ForeignStartTag(const StartTag& tag, Span name, Namespace ns) {
    if (TooDeep() && !tag.self_closing()) return;  // read as text (kMaxNestingDepth)
    OpenElement e = NewElement(tag, name, ns);
    const std::string_view n = tag.name();
    if (ns == Namespace::kSvg) {
      e.html_integration = n == "foreignobject" || n == "desc" || n == "title";
    } else {
      e.text_integration = n == "mi" || n == "mo" || n == "mn" || n == "ms" || n == "mtext";
      if (n == "annotation-xml") {
        std::optional<std::string_view> encoding = tag.Value("encoding");
        e.html_integration = encoding && (text::EqualsIgnoringCase(*encoding, "text/html") ||
                                          text::EqualsIgnoringCase(*encoding, "application/xhtml+xml"));
      }
    }
    if (!e.inert) {
      ElementContext context;
      context.ns = ns;
      if (ns == Namespace::kSvg) context.enclosing_svg_tag_end = elements_.EnclosingSvgTagEnd(input_);
      builder_.Element(tag, context);
    }
    if (tag.self_closing()) return;
    elements_.Push(e);
    if (n == "style" && ns == Namespace::kSvg && !e.inert) StartStyle();
  }

  void StartStyle() {
    style_depth_ = elements_.size();
    style_cdata_ = false;
  }

  void HtmlStartTag(const StartTag& tag, Span name_span) {
    const ElementTraits& traits = tag.traits();
    const ElementId id = traits.id();
    if (frameset_) {
      // A frameset page has frames, and no body to hold anything else.
      if (id == ElementId::kFrame) {
        if (elements_.CurrentHtmlId() == ElementId::kFrameset) builder_.Element(tag, {});  // not after the last </frameset>
      } else if (id == ElementId::kFrameset || id == ElementId::kNoframes) {
        builder_.Element(tag, {});
        elements_.Push(NewElement(tag, name_span, Namespace::kHtml));
        if (id == ElementId::kNoframes) tokenizer_.SetState(TokenizerState::kRawtext);
      }
      return;
    }
    if (id == ElementId::kHtml) {
      if (root_existed_) {
        // Its attributes go to the root element (not from a template); only
        // an implied root has none of its own.
        if (InTemplate()) return;
        MergeAttributes(tag, html_attributes_);
        return;
      }
      RecordAttributeNames(tag, html_attributes_);
      if (builder_.document().head_insert_offset == 0) builder_.HeadTag(tag.source().end);
      builder_.Element(tag, {});
      return;
    }
    if (id == ElementId::kHead) {
      if (head_seen_ || body_started_) return;  // a second head is ignored
      head_seen_ = true;
      builder_.HeadTag(tag.source().end);
      builder_.Element(tag, {});
      elements_.Push(NewElement(tag, name_span, Namespace::kHtml));
      return;
    }
    head_seen_ = true;
    if (id == ElementId::kBody || id == ElementId::kFrameset) {
      if (InTemplate()) return;
      if (body_started_ && id == ElementId::kFrameset && frameset_ok_) {
        // A frameset replaces a body that holds nothing yet that shows:
        // what was found in it goes with it.
        builder_.Rewind(body_marks_);
        while (!elements_.empty()) Pop();
        body_started_ = false;
      }
      if (body_started_) {
        // Its attributes go to the body already begun; only an implied
        // body has none of its own.
        if (id == ElementId::kBody) MergeAttributes(tag, body_attributes_);
        return;
      }
      StartBody();
      if (id == ElementId::kFrameset) {
        frameset_ = true;
        builder_.Element(tag, {});
        elements_.Push(NewElement(tag, name_span, Namespace::kHtml));
        return;
      }
      RecordAttributeNames(tag, body_attributes_);
      builder_.Element(tag, {});
      elements_.Push(NewElement(tag, name_span, Namespace::kHtml));
      return;
    }
    if (id == ElementId::kFrame) return;  // outside a frameset
    if (traits.Has(ElementTraits::kTablePart) && !elements_.InTableOrTemplate()) return;
    if (!traits.Has(ElementTraits::kInHead) && !InTemplate()) StartBody();
    if (EndsFramesetOk(tag)) frameset_ok_ = false;
    const bool is_void = traits.Has(ElementTraits::kVoid);
    if (!is_void && TooDeep()) return;  // read as text (kMaxNestingDepth)
    while (ImplicitlyEnds(traits, elements_.CurrentHtmlId())) Pop();
    if (id == ElementId::kTemplate) {
      OpenElement e = NewElement(tag, name_span, Namespace::kHtml);
      const bool shadow_root = !e.inert && IsShadowRoot(tag);
      if (shadow_root) builder_.Element(tag, {});
      e.inert = !shadow_root;
      elements_.Push(e);
      ++templates_;
      return;
    }
    if (id == ElementId::kSvg || id == ElementId::kMath) {
      ForeignStartTag(tag, name_span, id == ElementId::kSvg ? Namespace::kSvg : Namespace::kMathMl);
      return;
    }
    const bool inert = elements_.InertContent();
    if (!inert) {
      ElementContext context;
      context.parent_is_picture = elements_.CurrentHtmlId() == ElementId::kPicture;
      builder_.Element(tag, context);
    }
    if (is_void) return;
    elements_.Push(NewElement(tag, name_span, Namespace::kHtml));
    if (std::optional<TokenizerState> state = traits.ContentState()) tokenizer_.SetState(*state);
    if (inert) return;
    if (id == ElementId::kStyle) StartStyle();
    if (id == ElementId::kTitle && builder_.WantsTitle()) {
      builder_.TitleStarted();
      title_depth_ = elements_.size();
    }
  }

  void EndTagToken(const Token& token) {
    const std::string_view name = NameOf(token);
    // Most end tags end the current HTML element, whose traits are known.
    const bool ends_current = elements_.CurrentNamed(input_, name);
    const ElementTraits traits = ends_current ? elements_.Current().traits : ElementTraits(name);
    const ElementId id = traits.id();
    if (id == ElementId::kHtml || id == ElementId::kBody || id == ElementId::kBr || id == ElementId::kHead) {
      // Before the root, these imply it and the head; but </head>, the body.
      root_open_ = head_seen_ = true;
      if (id != ElementId::kHead && !InTemplate() && !frameset_) StartBody();
    }
    if (elements_.InForeignContent()) {
      if (id == ElementId::kBr || id == ElementId::kP) {
        elements_.PopForeign();
      } else if (elements_.EndForeign(input_, name)) {
        AfterPop();
        return;
      }
    }
    // Nothing above changed the open elements when the current one matched
    // (it is HTML, so none of the foreign content rules applied).
    HtmlEndTag(name, traits, ends_current);
    AfterPop();
  }

  // `ends_current`: the current element is known to be an HTML `name`.
  void HtmlEndTag(std::string_view name, const ElementTraits& traits, bool ends_current) {
    switch (traits.id()) {
      case ElementId::kTemplate:
        if (elements_.EndTemplate()) --templates_;
        return;
      case ElementId::kBody:
      case ElementId::kHtml:
      case ElementId::kBr: return;  // what follows is still read as the body
      case ElementId::kHead: head_seen_ = true; break;
      default: break;
    }
    if (ends_current || elements_.CurrentNamed(input_, name)) {  // the usual case: the current element ends
      elements_.Pop();
      return;
    }
    elements_.EndHtml(input_, name, traits.Has(ElementTraits::kSpecial));
  }

  void Pop() {
    elements_.Pop();
    AfterPop();
  }

  // Ends the collection of a <style> or <title> element's text once it is
  // no longer open.
  void AfterPop() {
    if (elements_.size() < style_depth_) {
      FlushStyle();
      style_depth_ = 0;
    }
    if (elements_.size() < title_depth_) title_depth_ = 0;
  }

  std::string_view input_;
  bool finished_ = false;
  Syntax syntax_;
  DocumentBuilder builder_;
  Tokenizer tokenizer_;
  OpenElements elements_;
  AttributeBuffers buffers_;
  std::string name_buffer_;
  std::string text_buffer_;
  std::string style_text_;
  bool style_cdata_ = false;
  size_t style_depth_ = 0;  // the depth of the <style> being read, 0 when none
  size_t title_depth_ = 0;  // likewise for the document's <title>
  size_t templates_ = 0;    // open <template> elements
  bool root_open_ = false;     // the root element has begun
  bool root_existed_ = false;  // ... before the start tag being read
  bool head_seen_ = false;
  bool body_started_ = false;
  bool frameset_ok_ = true;  // a <frameset> may still replace the body
  DocumentBuilder::Marks body_marks_;
  bool frameset_ = false;
  // The names of the attributes the root and the body have: a later <html>
  // or <body> start tag adds only those they lack.
  std::vector<std::string> html_attributes_;
  std::vector<std::string> body_attributes_;
  std::vector<Attribute> merged_;
};

ReferenceScanner::ReferenceScanner(Syntax syntax) : scan_(std::make_unique<ReferenceScan>(syntax, 0)) {}

ReferenceScanner::~ReferenceScanner() = default;

void ReferenceScanner::Feed(std::string_view page, bool complete) { scan_->Feed(page, complete); }

const std::vector<Reference>& ReferenceScanner::references() const { return scan_->document().references; }

size_t ReferenceScanner::settled() const { return scan_->settled(); }

const std::optional<std::string>& ReferenceScanner::base_href() const { return scan_->document().base_href; }

Document ReferenceScanner::Finish() { return scan_->Finish(); }

Document ScanReferences(std::string_view html, Syntax syntax, int srcdoc_depth) {
  ReferenceScan scan(syntax, srcdoc_depth);
  scan.Feed(html, true);
  return scan.Finish();
}

}  // namespace webcrate::html
