#include "capture/html/ElementNames.h"

#include <algorithm>
#include <array>

namespace webcrate::html {
namespace {

using T = ElementTraits;

struct Entry {
  std::string_view name;
  uint16_t flags;
};

constexpr uint16_t kVoidSpecial = T::kVoid | T::kSpecial;
constexpr uint16_t kBlock = T::kSpecial | T::kEndsParagraph;

// Sorted by name, so a name is looked up by binary search.
constexpr Entry kElements[] = {
    {"address", kBlock},
    {"applet", T::kSpecial | T::kScopeBoundary},
    {"area", kVoidSpecial},
    {"article", kBlock},
    {"aside", kBlock},
    {"b", T::kBreakout},
    {"base", kVoidSpecial | T::kInHead},
    {"basefont", kVoidSpecial | T::kInHead},
    {"bgsound", kVoidSpecial | T::kInHead},
    {"big", T::kBreakout},
    {"blockquote", kBlock | T::kBreakout},
    {"body", T::kSpecial | T::kBreakout},
    {"br", kVoidSpecial | T::kBreakout},
    {"button", T::kSpecial},
    {"caption", T::kSpecial | T::kScopeBoundary | T::kTablePart},
    {"center", kBlock | T::kBreakout},
    {"code", T::kBreakout},
    {"col", kVoidSpecial | T::kTablePart},
    {"colgroup", T::kSpecial | T::kTablePart},
    {"dd", kBlock | T::kBreakout},
    {"details", kBlock},
    {"dialog", T::kEndsParagraph},
    {"dir", kBlock},
    {"div", kBlock | T::kBreakout},
    {"dl", kBlock | T::kBreakout},
    {"dt", kBlock | T::kBreakout},
    {"em", T::kBreakout},
    {"embed", kVoidSpecial | T::kBreakout},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"font", T::kBreakout},
    {"footer", kBlock},
    {"form", kBlock},
    {"frame", kVoidSpecial},
    {"frameset", T::kSpecial},
    {"h1", kBlock | T::kBreakout},
    {"h2", kBlock | T::kBreakout},
    {"h3", kBlock | T::kBreakout},
    {"h4", kBlock | T::kBreakout},
    {"h5", kBlock | T::kBreakout},
    {"h6", kBlock | T::kBreakout},
    {"head", T::kSpecial | T::kBreakout | T::kInHead},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"hr", kVoidSpecial | T::kEndsParagraph | T::kBreakout},
    {"html", T::kSpecial | T::kScopeBoundary | T::kInHead},
    {"i", T::kBreakout},
    {"iframe", T::kSpecial | T::kRawtext},
    {"img", kVoidSpecial | T::kBreakout},
    {"input", kVoidSpecial},
    {"keygen", kVoidSpecial},
    {"li", kBlock | T::kBreakout},
    {"link", kVoidSpecial | T::kInHead},
    {"listing", kBlock | T::kBreakout},
    {"main", kBlock},
    {"marquee", T::kSpecial | T::kScopeBoundary},
    {"menu", kBlock | T::kBreakout},
    {"meta", kVoidSpecial | T::kBreakout | T::kInHead},
    {"nav", kBlock},
    {"nobr", T::kBreakout},
    {"noembed", T::kSpecial | T::kRawtext},
    {"noframes", T::kSpecial | T::kRawtext | T::kInHead},
    {"noscript", T::kSpecial | T::kInHead},
    {"object", T::kSpecial | T::kScopeBoundary},
    {"ol", kBlock | T::kBreakout},
    {"p", kBlock | T::kBreakout},
    {"param", kVoidSpecial},
    {"plaintext", kBlock | T::kPlaintext},
    {"pre", kBlock | T::kBreakout},
    {"ruby", T::kBreakout},
    {"s", T::kBreakout},
    {"script", T::kSpecial | T::kScriptData | T::kInHead},
    {"search", kBlock},
    {"section", kBlock},
    {"select", T::kSpecial},
    {"small", T::kBreakout},
    {"source", kVoidSpecial},
    {"span", T::kBreakout},
    {"strike", T::kBreakout},
    {"strong", T::kBreakout},
    {"style", T::kSpecial | T::kRawtext | T::kInHead},
    {"sub", T::kBreakout},
    {"summary", kBlock},
    {"sup", T::kBreakout},
    {"table", kBlock | T::kScopeBoundary | T::kBreakout},
    {"tbody", T::kSpecial | T::kTablePart},
    {"td", T::kSpecial | T::kScopeBoundary | T::kTablePart},
    {"template", T::kSpecial | T::kScopeBoundary | T::kInHead},
    {"textarea", T::kSpecial | T::kRcdata},
    {"tfoot", T::kSpecial | T::kTablePart},
    {"th", T::kSpecial | T::kScopeBoundary | T::kTablePart},
    {"thead", T::kSpecial | T::kTablePart},
    {"title", T::kSpecial | T::kRcdata | T::kInHead},
    {"tr", T::kSpecial | T::kTablePart},
    {"track", kVoidSpecial},
    {"tt", T::kBreakout},
    {"u", T::kBreakout},
    {"ul", kBlock | T::kBreakout},
    {"var", T::kBreakout},
    {"wbr", kVoidSpecial},
    {"xmp", kBlock | T::kRawtext},
};

constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kElements); ++i)
    if (!(kElements[i - 1].name < kElements[i].name)) return false;
  return true;
}
static_assert(Sorted(), "kElements must stay sorted by name");

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ElementTraits::ElementTraits(std::string_view name) {
  if (name.size() > 10) return;  // longer than any name above
  auto it = std::lower_bound(std::begin(kElements), std::end(kElements), name,
                             [](const Entry& e, std::string_view n) { return e.name < n; });
  if (it != std::end(kElements) && it->name == name) flags_ = it->flags;
}

std::optional<TokenizerState> ElementTraits::ContentState() const {
  if (Has(kRcdata)) return TokenizerState::kRcdata;
  if (Has(kRawtext)) return TokenizerState::kRawtext;
  if (Has(kScriptData)) return TokenizerState::kScriptData;
  if (Has(kPlaintext)) return TokenizerState::kPlaintext;
  return std::nullopt;
}

bool ImplicitlyEnds(std::string_view name, const ElementTraits& traits, std::string_view open) {
  if (open.empty()) return false;
  if (open == "p") return traits.Has(ElementTraits::kEndsParagraph);
  if (name == open) {
    return OneOf(name, {"a", "dd", "dt", "li", "nobr", "optgroup", "option", "rb", "rp", "rt", "rtc", "tbody", "td",
                        "tfoot", "th", "thead", "tr"});
  }
  if (name == "dt" || name == "dd") return open == "dt" || open == "dd";
  if (name == "td" || name == "th" || name == "tr") return open == "td" || open == "th";
  if (name == "tbody" || name == "thead" || name == "tfoot")
    return OneOf(open, {"tbody", "td", "tfoot", "th", "thead", "tr"});
  if (name == "optgroup") return open == "option";
  return false;
}

}  // namespace webcrate::html
