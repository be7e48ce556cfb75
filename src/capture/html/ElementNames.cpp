#include "capture/html/ElementNames.h"

#include <array>

namespace webcrate::html {
namespace {

using T = ElementTraits;

struct Entry {
  std::string_view name;
  uint16_t flags;
  ElementId id = ElementId::kOther;
};

constexpr uint16_t kVoidSpecial = T::kVoid | T::kSpecial;
constexpr uint16_t kBlock = T::kSpecial | T::kEndsParagraph;

// Sorted by name (see Buckets).
constexpr Entry kElements[] = {
    {"a", 0, ElementId::kA},
    {"address", kBlock},
    {"applet", T::kSpecial | T::kScopeBoundary | T::kEndsFramesetOk},
    {"area", kVoidSpecial | T::kEndsFramesetOk},
    {"article", kBlock},
    {"aside", kBlock},
    {"b", T::kBreakout},
    {"base", kVoidSpecial | T::kInHead, ElementId::kBase},
    {"basefont", kVoidSpecial | T::kInHead},
    {"bgsound", kVoidSpecial | T::kInHead},
    {"big", T::kBreakout},
    {"blockquote", kBlock | T::kBreakout},
    {"body", T::kSpecial | T::kBreakout, ElementId::kBody},
    {"br", kVoidSpecial | T::kBreakout | T::kEndsFramesetOk, ElementId::kBr},
    {"button", T::kSpecial | T::kEndsFramesetOk},
    {"caption", T::kSpecial | T::kScopeBoundary | T::kTablePart},
    {"center", kBlock | T::kBreakout},
    {"code", T::kBreakout},
    {"col", kVoidSpecial | T::kTablePart},
    {"colgroup", T::kSpecial | T::kTablePart},
    {"dd", kBlock | T::kBreakout | T::kEndsFramesetOk, ElementId::kDd},
    {"details", kBlock},
    {"dialog", T::kEndsParagraph},
    {"dir", kBlock},
    {"div", kBlock | T::kBreakout},
    {"dl", kBlock | T::kBreakout},
    {"dt", kBlock | T::kBreakout | T::kEndsFramesetOk, ElementId::kDt},
    {"em", T::kBreakout},
    {"embed", kVoidSpecial | T::kBreakout | T::kEndsFramesetOk, ElementId::kEmbed},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"font", T::kBreakout, ElementId::kFont},
    {"footer", kBlock},
    {"form", kBlock},
    {"frame", kVoidSpecial, ElementId::kFrame},
    {"frameset", T::kSpecial, ElementId::kFrameset},
    {"h1", kBlock | T::kBreakout},
    {"h2", kBlock | T::kBreakout},
    {"h3", kBlock | T::kBreakout},
    {"h4", kBlock | T::kBreakout},
    {"h5", kBlock | T::kBreakout},
    {"h6", kBlock | T::kBreakout},
    {"head", T::kSpecial | T::kBreakout | T::kInHead, ElementId::kHead},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"hr", kVoidSpecial | T::kEndsParagraph | T::kBreakout | T::kEndsFramesetOk},
    {"html", T::kSpecial | T::kScopeBoundary | T::kInHead, ElementId::kHtml},
    {"i", T::kBreakout},
    {"iframe", T::kSpecial | T::kRawtext | T::kEndsFramesetOk, ElementId::kIframe},
    {"image", 0, ElementId::kImage},
    {"img", kVoidSpecial | T::kBreakout | T::kEndsFramesetOk, ElementId::kImg},
    {"input", kVoidSpecial, ElementId::kInput},
    {"keygen", kVoidSpecial | T::kEndsFramesetOk},
    {"li", kBlock | T::kBreakout | T::kEndsFramesetOk, ElementId::kLi},
    {"link", kVoidSpecial | T::kInHead, ElementId::kLink},
    {"listing", kBlock | T::kBreakout | T::kEndsFramesetOk},
    {"main", kBlock},
    {"marquee", T::kSpecial | T::kScopeBoundary | T::kEndsFramesetOk},
    {"math", 0, ElementId::kMath},
    {"menu", kBlock | T::kBreakout},
    {"meta", kVoidSpecial | T::kBreakout | T::kInHead, ElementId::kMeta},
    {"nav", kBlock},
    {"nobr", T::kBreakout, ElementId::kNobr},
    {"noembed", T::kSpecial | T::kRawtext},
    {"noframes", T::kSpecial | T::kRawtext | T::kInHead, ElementId::kNoframes},
    {"noscript", T::kSpecial | T::kInHead},
    {"object", T::kSpecial | T::kScopeBoundary | T::kEndsFramesetOk, ElementId::kObject},
    {"ol", kBlock | T::kBreakout},
    {"optgroup", 0, ElementId::kOptgroup},
    {"option", 0, ElementId::kOption},
    {"p", kBlock | T::kBreakout, ElementId::kP},
    {"param", kVoidSpecial},
    {"picture", 0, ElementId::kPicture},
    {"plaintext", kBlock | T::kPlaintext},
    {"pre", kBlock | T::kBreakout | T::kEndsFramesetOk},
    {"rb", 0, ElementId::kRb},
    {"rp", 0, ElementId::kRp},
    {"rt", 0, ElementId::kRt},
    {"rtc", 0, ElementId::kRtc},
    {"ruby", T::kBreakout},
    {"s", T::kBreakout},
    {"script", T::kSpecial | T::kScriptData | T::kInHead, ElementId::kScript},
    {"search", kBlock},
    {"section", kBlock},
    {"select", T::kSpecial | T::kEndsFramesetOk},
    {"small", T::kBreakout},
    {"source", kVoidSpecial, ElementId::kSource},
    {"span", T::kBreakout},
    {"strike", T::kBreakout},
    {"strong", T::kBreakout},
    {"style", T::kSpecial | T::kRawtext | T::kInHead, ElementId::kStyle},
    {"sub", T::kBreakout},
    {"summary", kBlock},
    {"sup", T::kBreakout},
    {"svg", 0, ElementId::kSvg},
    {"table", kBlock | T::kScopeBoundary | T::kBreakout | T::kEndsFramesetOk, ElementId::kTable},
    {"tbody", T::kSpecial | T::kTablePart, ElementId::kTbody},
    {"td", T::kSpecial | T::kScopeBoundary | T::kTablePart, ElementId::kTd},
    {"template", T::kSpecial | T::kScopeBoundary | T::kInHead, ElementId::kTemplate},
    {"textarea", T::kSpecial | T::kRcdata | T::kEndsFramesetOk},
    {"tfoot", T::kSpecial | T::kTablePart, ElementId::kTfoot},
    {"th", T::kSpecial | T::kScopeBoundary | T::kTablePart, ElementId::kTh},
    {"thead", T::kSpecial | T::kTablePart, ElementId::kThead},
    {"title", T::kSpecial | T::kRcdata | T::kInHead, ElementId::kTitle},
    {"tr", T::kSpecial | T::kTablePart, ElementId::kTr},
    {"track", kVoidSpecial},
    {"tt", T::kBreakout},
    {"u", T::kBreakout},
    {"ul", kBlock | T::kBreakout},
    {"var", T::kBreakout},
    {"video", 0, ElementId::kVideo},
    {"wbr", kVoidSpecial | T::kEndsFramesetOk},
    {"xmp", kBlock | T::kRawtext | T::kEndsFramesetOk},
};

constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kElements); ++i)
    if (!(kElements[i - 1].name < kElements[i].name)) return false;
  return true;
}
static_assert(Sorted(), "kElements must stay sorted by name");

// Where the names of each first letter begin in kElements, so a lookup
// compares a few names at most.
constexpr std::array<uint8_t, 27> Buckets() {
  std::array<uint8_t, 27> first{};
  size_t at = 0;
  for (int letter = 0; letter < 26; ++letter) {
    first[letter] = static_cast<uint8_t>(at);
    while (at < std::size(kElements) && kElements[at].name[0] == 'a' + letter) ++at;
  }
  first[26] = static_cast<uint8_t>(at);
  return first;
}
constexpr std::array<uint8_t, 27> kBuckets = Buckets();
static_assert(kBuckets[26] == std::size(kElements), "every name starts with a lower-case letter");

}  // namespace

ElementTraits::ElementTraits(std::string_view name) {
  if (name.empty() || name.size() > 10 || name[0] < 'a' || name[0] > 'z') return;
  const int letter = name[0] - 'a';
  for (size_t i = kBuckets[letter]; i < kBuckets[letter + 1]; ++i) {
    if (kElements[i].name == name) {
      flags_ = kElements[i].flags;
      id_ = kElements[i].id;
      return;
    }
  }
}

std::optional<TokenizerState> ElementTraits::ContentState() const {
  if (Has(kRcdata)) return TokenizerState::kRcdata;
  if (Has(kRawtext)) return TokenizerState::kRawtext;
  if (Has(kScriptData)) return TokenizerState::kScriptData;
  if (Has(kPlaintext)) return TokenizerState::kPlaintext;
  return std::nullopt;
}

bool ImplicitlyEnds(const ElementTraits& traits, ElementId open) {
  using E = ElementId;
  const E name = traits.id();
  switch (open) {
    case E::kP: return traits.Has(ElementTraits::kEndsParagraph);
    case E::kA: return name == E::kA;
    case E::kNobr: return name == E::kNobr;
    case E::kLi: return name == E::kLi;
    case E::kDd:
    case E::kDt: return name == E::kDd || name == E::kDt;
    case E::kOption: return name == E::kOption || name == E::kOptgroup;
    case E::kOptgroup: return name == E::kOptgroup;
    case E::kRb:
    case E::kRp:
    case E::kRt:
    case E::kRtc: return name == open;
    case E::kTd:
    case E::kTh: return name == E::kTd || name == E::kTh || name == E::kTr || name == E::kTbody ||
                        name == E::kThead || name == E::kTfoot;
    case E::kTr: return name == E::kTr || name == E::kTbody || name == E::kThead || name == E::kTfoot;
    case E::kTbody:
    case E::kThead:
    case E::kTfoot: return name == E::kTbody || name == E::kThead || name == E::kTfoot;
    default: return false;
  }
}

}  // namespace webcrate::html
