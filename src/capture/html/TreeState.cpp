#include "capture/html/TreeState.h"

#include <algorithm>
#include <optional>
#include <utility>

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

// Start tags after which a <frameset> no longer replaces the body.
bool EndsFramesetOk(const StartTag& tag) {
  if (tag.traits().id() == ElementId::kInput) {
    std::optional<std::string_view> type = tag.Value("type");
    return !(type && text::EqualsIgnoringCase(*type, "hidden"));
  }
  return tag.traits().Has(ElementTraits::kEndsFramesetOk);
}

}  // namespace

// Every function but the public ones is declared inline, so the compiler
// still folds the path each token takes into one, as when these rules were
// written as one function: the scan is a few percent faster for it.

TreeState::TreeState(Syntax syntax, int srcdoc_depth)
    : syntax_(syntax), table_(srcdoc_depth), tokenizer_(std::string_view(), false) {}

void TreeState::Feed(std::string_view page, bool complete) {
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

// What stands in a body that a <frameset> may still replace is not yet
// settled.
size_t TreeState::settled() const {
  const bool replaceable = mode_ == InsertionMode::kInBody && frameset_ok_;
  return replaceable ? body_marks_.references : result().references.size();
}

ScanResult TreeState::Finish() {
  Feed(input_, true);
  ScanResult& result = table_.result();
  // A BOM says more than any <meta>.
  if (std::string bom = mime::CharsetFromBom(input_); !bom.empty()) result.declared_charset = std::move(bom);
  if (result.head_insert_offset == 0) result.head_insert_offset = AfterDoctype();
  return std::move(result);
}

// Just after a leading <!DOCTYPE ...>, so an insertion keeps the page out
// of quirks mode.
inline size_t TreeState::AfterDoctype() const {
  size_t i = input_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < input_.size() && text::IsAsciiWhitespace(input_[i])) ++i;
  if (!text::EqualsIgnoringCase(input_.substr(i, 9), "<!doctype")) return i;
  size_t close = input_.find('>', i);
  return close == std::string_view::npos ? i : close + 1;
}

// --- Insertion modes ---

// Any start tag, text or end tag of the root's: the root element begins.
inline void TreeState::LeaveBeforeHtml() {
  if (mode_ == InsertionMode::kBeforeHtml) mode_ = InsertionMode::kBeforeHead;
}

// Anything but a <head> start tag in "before head" implies the head.
inline void TreeState::LeaveBeforeHead() {
  LeaveBeforeHtml();
  if (mode_ == InsertionMode::kBeforeHead) mode_ = InsertionMode::kInHead;
}

// "in head" (or "after head") meets what only a body holds.
inline void TreeState::EnterBody() {
  if (mode_ >= InsertionMode::kInBody) return;
  mode_ = InsertionMode::kInBody;
  body_marks_ = table_.Mark();
}

// "in body" meets a <frameset> while frameset-ok: the body goes, and what
// was found in it with it.
inline void TreeState::DropBodyForFrameset() {
  table_.Rewind(body_marks_);
  while (!elements_.empty()) Pop();
  mode_ = InsertionMode::kInHead;
}

// Whether text in the data state can still tell anything (Characters):
// once the body has begun for good, only an SVG <style>'s text does.
inline bool TreeState::WantsDataText() const {
  return style_depth_ != 0 || title_depth_ != 0 || mode_ < InsertionMode::kInBody || frameset_ok_;
}

// --- Tokens ---

inline void TreeState::Characters(const Token& token) {
  if (style_depth_ != 0 && elements_.size() == style_depth_) {
    const bool cdata = token.kind == TextKind::kCdata;
    if (cdata != style_cdata_) FlushStyle();
    style_cdata_ = cdata;
    style_text_.append(tokenizer_.TextOf(token.text, token.kind, text_buffer_));
  }
  if (title_depth_ != 0 && elements_.size() == title_depth_) {
    table_.TitleText(tokenizer_.TextOf(token.text, token.kind, text_buffer_), tokenizer_.Raw(token.text));
  }
  if (token.kind == TextKind::kData && !IsSpaceOnly(tokenizer_.Raw(token.text))) {
    // Text that is not white space: in the body, unless a template holds it.
    LeaveBeforeHead();
    if (!InTemplate()) {
      EnterBody();
      frameset_ok_ = false;
    }
  }
}

inline void TreeState::FlushStyle() {
  if (style_text_.empty()) return;
  table_.StyleText(style_text_);
  style_text_.clear();
}

inline void TreeState::StartStyle() {
  style_depth_ = elements_.size();
  style_cdata_ = false;
}

// Before the root element, an XML document's processing instructions (read
// as comments) may name its stylesheets.
inline void TreeState::Comment(const Token& token) {
  if (syntax_ == Syntax::kXml && mode_ == InsertionMode::kBeforeHtml)
    table_.ProcessingInstruction(tokenizer_.TextOf(token.text, TextKind::kRaw, text_buffer_));
}

// A tag's name, lower case: a view of the input unless it needs decoding.
// Nothing else writes name_buffer_ while the tag is read.
inline std::string_view TreeState::NameOf(const Token& token) {
  return token.plain_name ? tokenizer_.Raw(token.text) : tokenizer_.TextOf(token.text, TextKind::kName, name_buffer_);
}

inline void TreeState::StartTagToken(const Token& token) {
  root_existed_ = mode_ != InsertionMode::kBeforeHtml;
  LeaveBeforeHtml();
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

inline void TreeState::HtmlStartTag(const StartTag& tag, Span name) {
  if (mode_ == InsertionMode::kInFrameset) return InFramesetStartTag(tag, name);
  switch (tag.traits().id()) {
    case ElementId::kHtml: return HtmlElementStartTag(tag);
    case ElementId::kHead: return HeadStartTag(tag, name);
    default: break;
  }
  LeaveBeforeHead();
  switch (tag.traits().id()) {
    case ElementId::kBody: return BodyStartTag(tag, name);
    case ElementId::kFrameset: return FramesetStartTag(tag, name);
    case ElementId::kFrame: return;  // outside a frameset: ignored
    default: return InBodyStartTag(tag, name);
  }
}

// "in frameset": a frameset page has frames, and no body to hold anything
// else. "after frameset": a <frame> no longer has its <frameset>.
inline void TreeState::InFramesetStartTag(const StartTag& tag, Span name) {
  const ElementId id = tag.traits().id();
  if (id == ElementId::kFrame) {
    if (elements_.CurrentHtmlId() == ElementId::kFrameset) table_.Element(tag, {});
    return;
  }
  if (id != ElementId::kFrameset && id != ElementId::kNoframes) return;
  table_.Element(tag, {});
  elements_.Push(NewElement(tag, name, Namespace::kHtml));
  if (id == ElementId::kNoframes) tokenizer_.SetState(TokenizerState::kRawtext);
}

// The first <html> start tag is the root's; a later one adds to the root
// the attributes it lacks (not from a template). Only an implied root has
// none of its own.
inline void TreeState::HtmlElementStartTag(const StartTag& tag) {
  if (root_existed_) {
    if (!InTemplate()) MergeAttributes(tag, html_attributes_);
    return;
  }
  RecordAttributeNames(tag, html_attributes_);
  if (result().head_insert_offset == 0) table_.HeadTag(tag.source().end);
  table_.Element(tag, {});
}

// "before head": the head begins. Anywhere later a <head> is ignored.
inline void TreeState::HeadStartTag(const StartTag& tag, Span name) {
  if (mode_ != InsertionMode::kBeforeHead) return;
  mode_ = InsertionMode::kInHead;
  table_.HeadTag(tag.source().end);
  table_.Element(tag, {});
  elements_.Push(NewElement(tag, name, Namespace::kHtml));
}

// A <body> begins the body; once it has begun, it adds the attributes the
// body lacks (only an implied body has none of its own). In a template it
// is ignored.
inline void TreeState::BodyStartTag(const StartTag& tag, Span name) {
  if (InTemplate()) return;
  if (mode_ == InsertionMode::kInBody) {
    MergeAttributes(tag, body_attributes_);
    return;
  }
  EnterBody();
  RecordAttributeNames(tag, body_attributes_);
  table_.Element(tag, {});
  elements_.Push(NewElement(tag, name, Namespace::kHtml));
}

// A <frameset> takes the body's place: before the body, or in a body
// still frameset-ok, which it replaces. Otherwise it is ignored.
inline void TreeState::FramesetStartTag(const StartTag& tag, Span name) {
  if (InTemplate()) return;
  if (mode_ == InsertionMode::kInBody && frameset_ok_) DropBodyForFrameset();
  if (mode_ == InsertionMode::kInBody) return;
  EnterBody();
  mode_ = InsertionMode::kInFrameset;
  table_.Element(tag, {});
  elements_.Push(NewElement(tag, name, Namespace::kHtml));
}

// The start tags left, as "in head", "in body" and "in template" read
// them: the rules they share, then those of template, svg and math.
inline void TreeState::InBodyStartTag(const StartTag& tag, Span name) {
  const ElementTraits& traits = tag.traits();
  if (traits.Has(ElementTraits::kTablePart) && !elements_.InTableOrTemplate()) return;  // ignored
  if (!traits.Has(ElementTraits::kInHead) && !InTemplate()) EnterBody();
  if (EndsFramesetOk(tag)) frameset_ok_ = false;
  if (!traits.Has(ElementTraits::kVoid) && TooDeep()) return;  // read as text (kMaxNestingDepth)
  while (ImplicitlyEnds(traits, elements_.CurrentHtmlId())) Pop();
  switch (traits.id()) {
    case ElementId::kTemplate: return TemplateStartTag(tag, name);
    case ElementId::kSvg: return ForeignStartTag(tag, name, Namespace::kSvg);
    case ElementId::kMath: return ForeignStartTag(tag, name, Namespace::kMathMl);
    default: return AnyOtherStartTag(tag, name);
  }
}

// A template pushes "in template" onto the stack of template insertion
// modes. Its content is inert, unless it is a declarative shadow root.
inline void TreeState::TemplateStartTag(const StartTag& tag, Span name) {
  OpenElement e = NewElement(tag, name, Namespace::kHtml);
  const bool shadow_root = !e.inert && IsShadowRoot(tag);
  if (shadow_root) table_.Element(tag, {});
  e.inert = !shadow_root;
  elements_.Push(e);
  ++template_modes_;
}

// "Any other start tag" of the HTML namespace: what it references, then
// the tokenizer state its content is read in, and whether its text counts.
inline void TreeState::AnyOtherStartTag(const StartTag& tag, Span name) {
  const ElementTraits& traits = tag.traits();
  const bool inert = elements_.InertContent();
  if (!inert) {
    ElementContext context;
    context.parent_is_picture = elements_.CurrentHtmlId() == ElementId::kPicture;
    table_.Element(tag, context);
  }
  if (traits.Has(ElementTraits::kVoid)) return;
  elements_.Push(NewElement(tag, name, Namespace::kHtml));
  if (std::optional<TokenizerState> state = traits.ContentState()) tokenizer_.SetState(*state);
  if (inert) return;
  if (traits.id() == ElementId::kStyle) StartStyle();
  if (traits.id() == ElementId::kTitle && table_.WantsTitle()) {
    table_.TitleStarted();
    title_depth_ = elements_.size();
  }
}

// Whether a start tag in SVG or MathML content follows the HTML rules: at
// an integration point, or one that leaves foreign content.
inline bool TreeState::StartsHtml(const StartTag& tag) {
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

inline void TreeState::ForeignStartTag(const StartTag& tag, Span name, Namespace ns) {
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
    table_.Element(tag, context);
  }
  if (tag.self_closing()) return;
  elements_.Push(e);
  if (n == "style" && ns == Namespace::kSvg && !e.inert) StartStyle();
}

inline void TreeState::EndTagToken(const Token& token) {
  const std::string_view name = NameOf(token);
  // Most end tags end the current HTML element, whose traits are known.
  const bool ends_current = elements_.CurrentNamed(input_, name);
  const ElementTraits traits = ends_current ? elements_.Current().traits : ElementTraits(name);
  ImpliedByEndTag(traits.id());
  if (elements_.InForeignContent()) {
    if (traits.id() == ElementId::kBr || traits.id() == ElementId::kP) {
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

// Before the body, </html>, </body> and </br> imply the root, the head and
// the body; </head> the root and the head.
inline void TreeState::ImpliedByEndTag(ElementId id) {
  if (id != ElementId::kHtml && id != ElementId::kBody && id != ElementId::kBr && id != ElementId::kHead) return;
  LeaveBeforeHead();
  if (id != ElementId::kHead && !InTemplate() && mode_ != InsertionMode::kInFrameset) EnterBody();
}

// `ends_current`: the current element is known to be an HTML `name`.
inline void TreeState::HtmlEndTag(std::string_view name, const ElementTraits& traits, bool ends_current) {
  switch (traits.id()) {
    case ElementId::kTemplate:
      if (elements_.EndTemplate()) --template_modes_;
      return;
    case ElementId::kBody:
    case ElementId::kHtml:
    case ElementId::kBr: return;  // what follows is still read as the body
    default: break;
  }
  if (ends_current || elements_.CurrentNamed(input_, name)) {  // the usual case: the current element ends
    elements_.Pop();
    return;
  }
  elements_.EndHtml(input_, name, traits.Has(ElementTraits::kSpecial));
}

// --- Open elements ---

inline OpenElement TreeState::NewElement(const StartTag& tag, Span name, Namespace ns) const {
  OpenElement e;
  e.name = name;
  e.start_tag_end = tag.source().end;
  e.ns = ns;
  if (ns == Namespace::kHtml) e.traits = tag.traits();
  e.inert = elements_.InertContent();
  return e;
}

inline void TreeState::Pop() {
  elements_.Pop();
  AfterPop();
}

// Ends the collection of a <style> or <title> element's text once it is no
// longer open.
inline void TreeState::AfterPop() {
  if (elements_.size() < style_depth_) {
    FlushStyle();
    style_depth_ = 0;
  }
  if (elements_.size() < title_depth_) title_depth_ = 0;
}

// The attributes of `tag` that the element already open lacks, read as the
// element's, and recorded as its own.
inline void TreeState::MergeAttributes(const StartTag& tag, std::vector<std::string>& names) {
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
  table_.Element(StartTag(tokenizer_, added, tag.name(), buffers_), {});
}

inline void TreeState::RecordAttributeNames(const StartTag& tag, std::vector<std::string>& names) {
  for (const Attribute& a : tag.token().attributes)
    names.emplace_back(tokenizer_.TextOf(a.name, TextKind::kName, text_buffer_));
}

}  // namespace webcrate::html
