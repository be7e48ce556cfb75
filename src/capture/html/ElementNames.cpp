/*
 * Maps an element name to its flags and id through a hash table built at compile time, then
 * answers questions from those. The constructor packs the name into two words, hashes them and
 * probes the table; the build uses the same slot function and probe order, which is what makes
 * entries findable. The run-time key loader must also produce exactly the words the compile-time
 * one does. ContentState and ImplicitlyEnds work on the stored flags and ids alone, without
 * touching the name again.
 */
#include "capture/html/ElementNames.h"

#include <array>
#include <bit>

#include "capture/text/WordLoads.h"

namespace webcrate::html {
namespace {

using T = ElementTraits;

// One row of the source list. The id stays kOther unless some rule has to tell the element from
// all others.
struct Entry {
  std::string_view name;
  uint16_t flags;
  ElementId id = ElementId::kOther;
};

constexpr uint16_t kVoidSpecial = T::kVoid | T::kSpecial;
// Not every element that ends a paragraph is special: dialog has only the second flag, so it does
// not use this shorthand.
constexpr uint16_t kBlock = T::kSpecial | T::kEndsParagraph;

// The order of rows has no effect, as they are hashed. A row needs a lower-case name of 1 to 16
// characters that is not listed yet, and the list can grow to 128 rows; the build stops if the
// length, uniqueness or count is broken. Rows with no flags, such as svg or option, are here for
// their id.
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

// A name as two words, byte i of it in bits 8i of the first and bits
// 8(i - 8) of the second, zero beyond its end, so a lookup compares 16
// bytes without a call or a loop. Built in registers: a copy through
// memory would stall on reading back as words what was stored as bytes.
struct Key {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const Key&) const = default;
};
constexpr size_t kKeyBytes = sizeof(Key);

// The name must have at most 16 bytes, since byte 16 would be merged into the bits of byte 8. "td"
// gives low = 0x6474: 't' (0x74) in the lowest byte, 'd' (0x64) above it.
constexpr Key KeyOf(std::string_view name) {
  Key key;
  for (size_t i = 0; i < name.size(); ++i) {
    // Through unsigned char, so a byte of 0x80 or more does not spread its sign over the higher
    // bytes.
    const uint64_t byte = static_cast<unsigned char>(name[i]);
    (i < 8 ? key.low : key.high) |= byte << (8 * (i % 8));
  }
  return key;
}

// KeyOf at run time, from at most four loads of the name's bytes where
// they stand (two of them overlapping), in place of a loop over them.
inline Key LoadKey(std::string_view name) {
  static_assert(std::endian::native == std::endian::little, "keys hold byte i in bits 8i");
  const char* p = name.data();
  const size_t n = name.size();
  Key key;
  // The second load is skipped at exactly 8 bytes, where the shift would be 64, which is
  // undefined. For "blockquote" (10 bytes) it reads bytes 2 to 9 and shifts right by 48, leaving
  // "te" as the two lowest bytes of `high`.
  if (n >= 8) {
    key.low = text::LoadBytes(p, 8);
    // The last 8 bytes, shifted down past those already in `low`.
    if (n > 8) key.high = text::LoadBytes(p + n - 8, 8) >> (8 * (16 - n));
  } else if (n >= 4) {
    // The overlap is harmless because both loads put the same byte in the same place. For "table",
    // "tabl" fills bytes 0 to 3 and "able", shifted by 8 bits, fills bytes 1 to 4.
    key.low = text::LoadBytes(p, 4) | (text::LoadBytes(p + n - 4, 4) << (8 * (n - 4)));
  } else {
    // Byte by byte: a load of a size not known here would be a call.
    key.low = text::LoadBytes(p, 1) | (n > 1 ? text::LoadBytes(p + 1, 1) << 8 : 0) |
              (n > 2 ? text::LoadBytes(p + 2, 1) << 16 : 0);
  }
  return key;
}

constexpr size_t kSlotBits = 8;
constexpr size_t kSlots = size_t{1} << kSlotBits;
static_assert(std::size(kElements) * 2 <= kSlots, "the table stays at most half full, so probes stay short");

constexpr size_t SlotOf(const Key& key) {
  // The product wraps at 64 bits, and its top 8 bits give a slot from 0 to 255, so no further
  // range check is needed. Shifting `high` before the XOR keeps equal bytes in the two words from
  // cancelling out.
  return static_cast<size_t>(((key.low ^ (key.high << 7)) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

struct Slot {
  Key key;  // all zero: empty (no name is empty)
  uint8_t size = 0;  // so a name with a NUL in it is not taken for a shorter one
  uint16_t flags = 0;
  ElementId id = ElementId::kOther;
};

// Open addressing with linear probing, built at compile time.
constexpr std::array<Slot, kSlots> kTable = [] {
  std::array<Slot, kSlots> table{};
  for (const Entry& e : kElements) {
    // A throw reached during constant evaluation is a compile error, so a bad row fails the build
    // and never shows up at run time.
    if (e.name.empty() || e.name.size() > kKeyBytes) throw "an element name must have 1 to 16 characters";
    const Key key = KeyOf(e.name);
    size_t at = SlotOf(key);
    // Walks to the first free slot, going from 255 back to 0. Each occupied slot on the way is
    // compared, which catches a duplicate name, since equal keys start at the same slot.
    while (table[at].key != Key{}) {
      if (table[at].key == key) throw "an element name is listed twice";
      at = (at + 1) % kSlots;
    }
    table[at] = {key, static_cast<uint8_t>(e.name.size()), e.flags, e.id};
  }
  return table;
}();

}  // namespace

// An unknown name is no error: it leaves the defaults, no flags and kOther. Names are matched byte
// for byte, so the caller has to pass them in lower case.
ElementTraits::ElementTraits(std::string_view name) {
  // Also guards LoadKey, which can take neither an empty name nor one over 16 bytes.
  if (name.empty() || name.size() > kKeyBytes) return;
  const Key key = LoadKey(name);
  // No bound is needed, as at least half the slots are empty and the probe must reach one.
  for (size_t at = SlotOf(key);; at = (at + 1) % kSlots) {
    const Slot& slot = kTable[at];
    if (slot.key == key && slot.size == name.size()) {
      flags_ = slot.flags;
      id_ = slot.id;
      return;
    }
    // The build would have put the name in this slot at the latest, so an empty one proves it is
    // not listed.
    if (slot.key == Key{}) return;
  }
}

// No row of the table has more than one of these four flags, so the order of the tests does not
// matter.
std::optional<TokenizerState> ElementTraits::ContentState() const {
  if (Has(kRcdata)) return TokenizerState::kRcdata;
  if (Has(kRawtext)) return TokenizerState::kRawtext;
  if (Has(kScriptData)) return TokenizerState::kScriptData;
  if (Has(kPlaintext)) return TokenizerState::kPlaintext;
  return std::nullopt;
}

// Answers for a single open element, not for the stack. With a cell open inside a row, a <tbody>
// start tag ends the td, then the tr, then the old tbody, and each takes a call of its own.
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
    // Not symmetrical: an <optgroup> ends an open option, but an <option> leaves an open optgroup
    // alone.
    case E::kOption: return name == E::kOption || name == E::kOptgroup;
    case E::kOptgroup: return name == E::kOptgroup;
    case E::kRb:
    case E::kRp:
    case E::kRt:
    // Only the same name ends these: <rt> ends an open rt, not an open rp.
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
