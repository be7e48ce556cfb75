#include "capture/html/StartTag.h"

#include "capture/text/Ascii.h"

namespace webcrate::html {

const Attribute* StartTag::Find(std::string_view name) const {
  if (name.empty()) return nullptr;  // no attribute's name is
  for (const Attribute& a : token_.attributes) {
    // Most names differ in length or first letter: no call for those.
    if (a.name.size() != name.size()) continue;
    const std::string_view raw = tokenizer_.Raw(a.name);
    if (text::ToLower(raw[0]) == name[0] && text::EqualsIgnoringCase(raw, name)) return &a;
  }
  return nullptr;
}

std::string_view StartTag::ValueOf(const Attribute& attribute) const {
  std::string& buffer = buffers_[next_buffer_++ % buffers_.size()];
  return tokenizer_.TextOf(attribute.value, TextKind::kAttributeValue, buffer);
}

std::optional<std::string_view> StartTag::Value(std::string_view name) const {
  const Attribute* a = Find(name);
  if (!a) return std::nullopt;
  return ValueOf(*a);
}

}  // namespace webcrate::html
