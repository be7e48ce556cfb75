#include "capture/html/OpenElements.h"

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
    if (e.traits.Has(scoped ? ElementTraits::kScopeBoundary : ElementTraits::kSpecial)) return false;
  }
  return false;
}

bool OpenElements::InTableOrTemplate() const {
  for (size_t i = stack_.size(); i > 0; --i) {
    if (stack_[i - 1].ns != Namespace::kHtml) continue;
    const ElementId id = stack_[i - 1].traits.id();
    if (id == ElementId::kTable || id == ElementId::kTemplate) return true;
    if (id == ElementId::kHtml) return false;
  }
  return false;
}

bool OpenElements::EndTemplate() {
  for (size_t i = stack_.size(); i > 0; --i) {
    if (stack_[i - 1].ns == Namespace::kHtml && stack_[i - 1].traits.id() == ElementId::kTemplate) {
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
