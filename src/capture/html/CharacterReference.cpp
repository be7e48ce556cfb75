#include "capture/html/CharacterReference.h"

#include <algorithm>

#include "capture/html/NamedReferences.h"
#include "capture/text/Ascii.h"
#include "capture/text/Utf8.h"

namespace webcrate::html {
namespace {

// The longest name that `text` starts with.
const NamedReference* LongestNamedReference(std::string_view text) {
  constexpr size_t kLongestName = 32;  // "CounterClockwiseContourIntegral;"
  size_t length = 0;
  while (length < text.size() && length < kLongestName && text::IsAsciiAlphanumeric(text[length])) ++length;
  if (length < text.size() && length < kLongestName && text[length] == ';') ++length;
  std::span<const NamedReference> table = NamedReferences();
  for (; length >= 2; --length) {
    std::string_view candidate = text.substr(0, length);
    auto it = std::lower_bound(table.begin(), table.end(), candidate,
                               [](const NamedReference& r, std::string_view name) { return r.name < name; });
    if (it != table.end() && it->name == candidate) return &*it;
  }
  return nullptr;
}

// What the C1 range of a numeric reference means: windows-1252's
// characters; 0 where the code stands for itself.
constexpr char16_t kC1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char32_t NumericReferenceCharacter(unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return text::kReplacementCharacter;
  if (code >= 0x80 && code <= 0x9F && kC1[code - 0x80] != 0) return kC1[code - 0x80];
  return static_cast<char32_t>(code);
}

size_t DecodeCharacterReference(std::string_view text, size_t at, bool in_attribute, std::string& out) {
  const size_t start = at;
  ++at;  // '&'
  if (at < text.size() && text[at] == '#') {
    size_t digits = at + 1;
    bool hex = digits < text.size() && (text[digits] == 'x' || text[digits] == 'X');
    if (hex) ++digits;
    size_t end = digits;
    unsigned long code = 0;
    while (end < text.size()) {
      int value = hex ? text::HexValue(text[end]) : (text::IsAsciiDigit(text[end]) ? text[end] - '0' : -1);
      if (value < 0) break;
      code = std::min<unsigned long>(code * (hex ? 16 : 10) + static_cast<unsigned long>(value), 0x110000);
      ++end;
    }
    if (end == digits) {  // no digits: "&#" or "&#x" as written
      out.append(text.substr(start, digits - start));
      return digits - start;
    }
    if (end < text.size() && text[end] == ';') ++end;
    text::AppendUtf8(out, NumericReferenceCharacter(code));
    return end - start;
  }
  const NamedReference* named = LongestNamedReference(text.substr(at));
  if (!named) {
    out += '&';
    return 1;
  }
  size_t end = at + named->name.size();
  if (in_attribute && named->name.back() != ';' && end < text.size() &&
      (text[end] == '=' || text::IsAsciiAlphanumeric(text[end]))) {
    out.append(text.substr(start, end - start));
    return end - start;
  }
  out.append(named->text);
  return end - start;
}

}  // namespace webcrate::html
