/*
 * Cuts a page to the scan limit, turns tags nested too deep into text, and owns gumbo's tree of
 * the result until destruction.
 */
#include "ParsedHtml.h"

#include <gumbo.h>

#include "NestingGuard.h"

namespace webcrate::html {

// limited_ must be set before source_, which may view its string; the tree's pointers then lead
// into source_.
ParsedHtml::ParsedHtml(std::string_view html)
    : limited_(LimitNesting(html.substr(0, kMaxScannedBytes), kMaxNestingDepth)),
      source_(limited_ ? std::string_view(*limited_) : html.substr(0, kMaxScannedBytes)) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // parse errors are never read; don't keep them
  output_ = gumbo_parse_with_options(&options, source_.data(), source_.size());
}

ParsedHtml::~ParsedHtml() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }

const GumboNode* ParsedHtml::Root() const { return output_->root; }

const GumboNode* ParsedHtml::DocumentNode() const { return output_->document; }

}  // namespace webcrate::html
