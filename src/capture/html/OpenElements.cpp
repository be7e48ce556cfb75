#include "capture/html/OpenElements.h"

#include "capture/html/ElementNames.h"
#include "capture/text/Ascii.h"

namespace webcrate::html {

bool OpenElements::Named(size_t index, std::string_view input, std::string_view name) const {
  const Span span = stack_[index].name;
  return text::EqualsIgnoringCase(input.substr(span.begin, span.size()), name);
}

void OpenElements::PopForeign() {
  while (!stack_.empty() && stack_.back().ns != Namespace::kHtml && !stack_.back().html_integration &&
         !stack_.back().text_integration)
    stack_.pop_back();
}

bool OpenElements::EndForeign(std::string_view input, std::string_view name) {
  for (size_t i = stack_.size(); i > 0; --i) {
    if (stack_[i - 1].ns == Namespace::kHtml) return false;
    if (Named(i - 1, input, name)) {
      stack_.resize(i - 1);
      return true;
    }
  }
  return false;
}

bool OpenElements::EndHtml(std::string_view input, std::string_view name, bool scoped) {
  for (size_t i = stack_.size(); i > 0; --i) {
    const OpenElement& e = stack_[i - 1];
    if (e.ns == Namespace::kHtml && Named(i - 1, input, name)) {
      stack_.resize(i - 1);
      return true;
    }
    if (e.html_integration || e.text_integration) return false;
    if (e.ns != Namespace::kHtml) continue;
    std::string_view open = input.substr(e.name.begin, e.name.size());
    if (open.size() > 10) continue;  // no special name is longer
    char lower[10];
    for (size_t c = 0; c < open.size(); ++c) lower[c] = text::ToLower(open[c]);
    const ElementTraits traits(std::string_view(lower, open.size()));
    if (traits.Has(scoped ? ElementTraits::kScopeBoundary : ElementTraits::kSpecial)) return false;
  }
  return false;
}

bool OpenElements::InTableOrTemplate(std::string_view input) const {
  for (size_t i = stack_.size(); i > 0; --i) {
    if (stack_[i - 1].ns != Namespace::kHtml) continue;
    if (Named(i - 1, input, "table") || Named(i - 1, input, "template")) return true;
    if (Named(i - 1, input, "html")) return false;
  }
  return false;
}

bool OpenElements::EndTemplate(std::string_view input) {
  for (size_t i = stack_.size(); i > 0; --i) {
    if (stack_[i - 1].ns == Namespace::kHtml && Named(i - 1, input, "template")) {
      stack_.resize(i - 1);
      return true;
    }
  }
  return false;
}

size_t OpenElements::EnclosingSvgTagEnd(std::string_view input) const {
  for (size_t i = stack_.size(); i > 0; --i) {
    if (stack_[i - 1].ns == Namespace::kSvg && Named(i - 1, input, "svg")) return stack_[i - 1].start_tag_end;
  }
  return 0;
}

}  // namespace webcrate::html
