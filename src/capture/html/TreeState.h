// The tree construction stage of a reference scan, reduced to the state
// that changes how the next tokens read or whether their references count:
// the insertion mode, the frameset-ok flag, the stack of open elements and
// how many template insertion modes are stacked. No tree is built: memory
// beyond the ScanResult stays flat in the page's size.
//
// Each token goes through the mode it arrives in, as tree construction
// has it; ElementReferenceTable says what each element that counts adds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "capture/html/ElementNames.h"
#include "capture/html/ElementReferenceTable.h"
#include "capture/html/OpenElements.h"
#include "capture/html/ScanResult.h"
#include "capture/html/StartTag.h"
#include "capture/html/Tokenizer.h"

namespace webcrate::html {

// The insertion modes whose differences show in what a page references.
// "initial" reads as "before html" (a doctype changes nothing here);
// "after head" reads as "in head", as both start the body for the same
// tags; "in table" and its kin read as "in body", references coming in
// the order they are written; "after frameset" reads as "in frameset",
// the open elements telling whether a <frame> still has its <frameset>.
// A page moves through them in this order; only a <frameset> that replaces
// the body steps back to the head, to begin the frameset at once.
enum class InsertionMode : uint8_t { kBeforeHtml, kBeforeHead, kInHead, kInBody, kInFrameset };

class TreeState {
 public:
  TreeState(Syntax syntax, int srcdoc_depth);

  // Reads the tokens `page` (every byte so far) completes; `complete`: no
  // more bytes follow.
  void Feed(std::string_view page, bool complete);
  const ScanResult& result() const { return table_.result(); }
  // How many references no later byte can take back.
  size_t settled() const;
  ScanResult Finish();

 private:
  // Tokens, by kind.
  void Characters(const Token& token);
  void Comment(const Token& token);
  void StartTagToken(const Token& token);
  void EndTagToken(const Token& token);

  // Start tags in the HTML namespace, one function per rule that tells
  // them apart.
  void HtmlStartTag(const StartTag& tag, Span name);
  void InFramesetStartTag(const StartTag& tag, Span name);
  void HtmlElementStartTag(const StartTag& tag);
  void HeadStartTag(const StartTag& tag, Span name);
  void BodyStartTag(const StartTag& tag, Span name);
  void FramesetStartTag(const StartTag& tag, Span name);
  void InBodyStartTag(const StartTag& tag, Span name);
  void TemplateStartTag(const StartTag& tag, Span name);
  void AnyOtherStartTag(const StartTag& tag, Span name);
  // Start tags in SVG and MathML content.
  bool StartsHtml(const StartTag& tag);
  void ForeignStartTag(const StartTag& tag, Span name, Namespace ns);

  // End tags.
  void ImpliedByEndTag(ElementId id);
  void HtmlEndTag(std::string_view name, const ElementTraits& traits, bool ends_current);

  // Moves between insertion modes.
  void LeaveBeforeHtml();
  void LeaveBeforeHead();
  void EnterBody();
  void DropBodyForFrameset();
  bool InTemplate() const { return template_modes_ > 0; }

  // What the open elements hold.
  OpenElement NewElement(const StartTag& tag, Span name, Namespace ns) const;
  bool TooDeep() const { return elements_.size() >= kMaxNestingDepth; }
  void Pop();
  void AfterPop();

  // Attributes a later <html> or <body> start tag adds to its element.
  void MergeAttributes(const StartTag& tag, std::vector<std::string>& names);
  void RecordAttributeNames(const StartTag& tag, std::vector<std::string>& names);

  // The text of a <style> and of the document's <title>.
  void StartStyle();
  void FlushStyle();
  bool WantsDataText() const;

  std::string_view NameOf(const Token& token);
  size_t AfterDoctype() const;

  std::string_view input_;
  bool finished_ = false;
  Syntax syntax_;
  ElementReferenceTable table_;
  Tokenizer tokenizer_;

  InsertionMode mode_ = InsertionMode::kBeforeHtml;
  // Whether the root element had begun before the start tag being read.
  bool root_existed_ = false;
  bool frameset_ok_ = true;  // a <frameset> may still replace the body
  // The depth of the stack of template insertion modes; which mode each
  // entry holds changes nothing that is found.
  size_t template_modes_ = 0;
  OpenElements elements_;
  // What had been found when the body began, for a <frameset> that
  // replaces it.
  ElementReferenceTable::Marks body_marks_;
  // The names of the attributes the root and the body have: a later <html>
  // or <body> start tag adds only those they lack.
  std::vector<std::string> html_attributes_;
  std::vector<std::string> body_attributes_;

  // Text collection: the depth of the <style> being read (0 when none),
  // likewise for the document's <title>.
  size_t style_depth_ = 0;
  size_t title_depth_ = 0;
  std::string style_text_;
  bool style_cdata_ = false;

  // Scratch space, kept to spare allocations.
  AttributeBuffers buffers_;
  std::string name_buffer_;
  std::string text_buffer_;
  std::vector<Attribute> merged_;
};

}  // namespace webcrate::html
