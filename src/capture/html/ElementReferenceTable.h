// What each element of a page adds to its ScanResult: the resources it
// needs, and the facts the edits and the archive's header need (ids, the
// title, the declared charset, the first <base href>, integrity attributes
// and Content-Security-Policy <meta> elements), element by element. The
// tree state (TreeState.h) walks the page; this table knows the elements.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "capture/html/ScanResult.h"
#include "capture/html/OpenElements.h"
#include "capture/html/StartTag.h"

namespace webcrate::html {

// Where an element stands, as far as its references depend on it.
struct ElementContext {
  Namespace ns = Namespace::kHtml;
  bool parent_is_picture = false;
  size_t enclosing_svg_tag_end = 0;  // for an SVG <use>; 0 outside <svg>
};

class ElementReferenceTable {
 public:
  explicit ElementReferenceTable(int srcdoc_depth) : srcdoc_depth_(srcdoc_depth) {}

  void Element(const StartTag& tag, const ElementContext& context);
  // The text of a <style> element (each run of it, as the parser splits it).
  void StyleText(std::string_view css) { AddCss(css, CssSource::kStyleElement); }
  // Whether the next <title> is the document's, then its text: decoded and
  // as written.
  bool WantsTitle() const { return !title_seen_; }
  void TitleStarted() { title_seen_ = true; }
  void TitleText(std::string_view decoded, std::string_view source);
  // A processing instruction before the root element (read as a comment):
  // an XML document's <?xml-stylesheet?>.
  void ProcessingInstruction(std::string_view data);
  void HeadTag(size_t end) { result_.head_insert_offset = end; }

  ScanResult& result() { return result_; }
  const ScanResult& result() const { return result_; }

  // How much has been found so far, so what an element held can be taken
  // back when the parser removes it (a body a frameset replaces).
  struct Marks {
    size_t references = 0, ids = 0, removals = 0, svg_uses = 0, var_uses = 0;
  };
  Marks Mark() const;
  void Rewind(const Marks& marks);

 private:
  enum class CssSource { kStyleElement, kStyleAttribute };
  void Add(ReferenceKind kind, std::string_view url, bool resolved_late = false);
  void AddAttr(const StartTag& tag, std::string_view name, ReferenceKind kind, bool resolved_late = false);
  void AddSrcset(const StartTag& tag, std::string_view name);
  void AddCss(std::string_view css, CssSource source);
  void RecordFacts(const StartTag& tag, const ElementContext& context);
  void HtmlReferences(const StartTag& tag, const ElementContext& context);
  void SvgReferences(const StartTag& tag);
  void RecordSvgUse(const StartTag& tag, const ElementContext& context);
  void Srcdoc(std::string_view html);
  void Meta(const StartTag& tag);
  void RemoveIntegrity(const StartTag& tag);

  static constexpr int kMaxSrcdocDepth = 5;
  int srcdoc_depth_ = 0;
  bool base_seen_ = false;  // the first <base href> has been met
  bool title_seen_ = false;
  ScanResult result_;
};

}  // namespace webcrate::html
