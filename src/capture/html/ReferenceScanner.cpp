#include "capture/html/ReferenceScanner.h"

#include "capture/html/TreeState.h"

namespace webcrate::html {

ReferenceScanner::ReferenceScanner(Syntax syntax) : tree_(std::make_unique<TreeState>(syntax, 0)) {}

ReferenceScanner::~ReferenceScanner() = default;

void ReferenceScanner::Feed(std::string_view page, bool complete) { tree_->Feed(page, complete); }

const std::vector<Reference>& ReferenceScanner::references() const { return tree_->result().references; }

size_t ReferenceScanner::settled() const { return tree_->settled(); }

const std::optional<std::string>& ReferenceScanner::base_href() const { return tree_->result().base_href; }

ScanResult ReferenceScanner::Finish() { return tree_->Finish(); }

ScanResult ScanReferences(std::string_view html, Syntax syntax, int srcdoc_depth) {
  TreeState tree(syntax, srcdoc_depth);
  tree.Feed(html, true);
  return tree.Finish();
}

std::string TitleFromSource(std::string_view source) {
  std::string markup = "<title>";
  markup.append(source).append("</title>");
  return ScanReferences(markup).title;
}

}  // namespace webcrate::html
