// The stack of open elements, as much of it as decides how a page's tokens
// are read: each element's namespace, whether its content is inert (an
// unused <template>'s), and where its start tag ends. Names are spans of
// the page, compared without regard to case, so pushing an element never
// allocates once the stack has grown to the page's depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "capture/html/ElementNames.h"
#include "capture/html/Tokenizer.h"

namespace webcrate::html {

enum class Namespace : uint8_t { kHtml, kSvg, kMathMl };

// Browsers cap the depth of the tree they build (Chromium at 512): start
// tags nested deeper are read as text, so a page of a million nested
// elements costs no more than a flat one.
constexpr size_t kMaxNestingDepth = 512;

struct OpenElement {
  Span name;  // as written
  ElementTraits traits;  // of an HTML element; none for SVG and MathML ones
  size_t start_tag_end = 0;
  Namespace ns = Namespace::kHtml;
  bool inert = false;  // inside a <template> that is not a shadow root
  // Where HTML starts again inside SVG or MathML: foreignObject, desc and
  // title in SVG, annotation-xml holding HTML.
  bool html_integration = false;
  bool text_integration = false;  // MathML mi, mo, mn, ms, mtext
};

class OpenElements {
 public:
  void Push(const OpenElement& element) { stack_.push_back(element); }
  bool empty() const { return stack_.empty(); }
  size_t size() const { return stack_.size(); }
  const OpenElement& Current() const { return stack_.back(); }
  void Pop() { stack_.pop_back(); }
  bool InertContent() const { return !stack_.empty() && stack_.back().inert; }
  bool InForeignContent() const { return !stack_.empty() && stack_.back().ns != Namespace::kHtml; }

  // Whether the element at `index` (0 the root) is named `name`.
  bool Named(size_t index, std::string_view input, std::string_view name) const;
  bool CurrentNamed(std::string_view input, std::string_view name) const {
    return !empty() && stack_.back().ns == Namespace::kHtml && Named(stack_.size() - 1, input, name);
  }
  // The current element, if it is an HTML one the scanner's rules name.
  ElementId CurrentHtmlId() const {
    return empty() || stack_.back().ns != Namespace::kHtml ? ElementId::kOther : stack_.back().traits.id();
  }

  // Pops SVG and MathML elements until HTML content resumes.
  void PopForeign();
  // An end tag in SVG or MathML content: pops through the nearest foreign
  // element of that name. False when HTML content is reached first, whose
  // rules then apply.
  bool EndForeign(std::string_view input, std::string_view name);
  // An HTML end tag: pops through the nearest open HTML element `name`;
  // `scoped`: looking no further than a scope boundary, else no further
  // than any special element. False when none is open so.
  bool EndHtml(std::string_view input, std::string_view name, bool scoped);
  // Whether table parts may open here: in a table or a template.
  bool InTableOrTemplate() const;
  // Pops through the nearest open HTML <template>; false when none is.
  bool EndTemplate();
  // The end of the start tag of the nearest open SVG <svg>; 0 when none.
  size_t EnclosingSvgTagEnd(std::string_view input) const;

 private:
  std::vector<OpenElement> stack_;
};

}  // namespace webcrate::html
