/*
 * Holds the text rules for bookmarks: decoding references, collapsing spaces and telling page
 * addresses by their scheme. Each function is a single pass without shared state.
 */
#include "batch/list/BookmarkText.h"

#include <array>

#include "capture/html/CharacterReference.h"
#include "capture/text/Ascii.h"

namespace webcrate::batch {
namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

constexpr std::array<std::string_view, 11> kNotPages = {
    "javascript", "place", "about", "data", "chrome", "edge", "opera", "vivaldi", "brave",
    "chrome-extension", "moz-extension"};

// The length of the space at `at`: 1 for ASCII whitespace, 2 for U+00A0, 0 for none.
size_t SpaceAt(std::string_view text, size_t at) {
  if (text::IsAsciiWhitespace(text[at])) return 1;
  // Near the end substr gives fewer bytes, so a lone first byte of the pair does not match.
  return text.substr(at, kNoBreakSpace.size()) == kNoBreakSpace ? kNoBreakSpace.size() : 0;
}

}  // namespace

std::string DecodeReferences(std::string_view text, bool in_attribute) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      // The call appends to `out` and returns how far to move on; a return of 0 would keep this
      // loop from ending.
      i += html::DecodeCharacterReference(text, i, in_attribute, out);
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string CollapseSpaces(std::string_view text) {
  std::string out;
  bool space = false;  // a space is owed before the next character
  for (size_t i = 0; i < text.size();) {
    if (size_t length = SpaceAt(text, i)) {
      // Nothing is owed while `out` is empty, which drops leading spaces; one owed at the end is
      // not written.
      space = !out.empty();
      i += length;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += text[i++];
  }
  return out;
}

bool IsPageAddress(std::string_view address) {
  size_t colon = address.find(':');
  if (colon == std::string_view::npos) return true;
  // The whole scheme is compared: "JavaScript:x" is refused, "example.org:8080/about" passes.
  std::string scheme = text::ToLower(address.substr(0, colon));
  for (std::string_view not_page : kNotPages) {
    if (scheme == not_page) return false;
  }
  return true;
}

}  // namespace webcrate::batch
