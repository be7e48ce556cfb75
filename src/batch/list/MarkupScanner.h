// The tags and text of an HTML-like file read as it comes, as much of HTML
// as a bookmarks export needs: tags with attributes in any case and quoted
// with ' or " or not at all, comments and <!DOCTYPE>. One attribute's value
// is kept; every other value is passed over unstored, so an ICON data URI
// of any size costs no memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "batch/list/ByteReader.h"

namespace webcrate::batch {

struct Tag {
  std::string name;  // lower case
  bool end = false;  // </name>
  size_t line = 0;   // where its '<' stands
  std::optional<std::string> kept;  // the kept attribute's value as written, when the tag has it
  bool kept_too_long = false;       // that value was cut at the bound
};

struct TextRun {
  std::string text;  // as written, references not decoded; cut at the bound
  bool too_long = false;
};

class MarkupScanner {
 public:
  // `kept_attribute` in lower case; `bound`: the most bytes of a kept
  // value or of a text held.
  MarkupScanner(ByteReader& in, std::string_view kept_attribute, size_t bound);

  // The next tag, passing over text, comments and declarations; nullopt
  // at the end. A tag the input ends inside is returned as far as it got.
  std::optional<Tag> NextTag();
  // The text from here to the next tag, comment or declaration (or the end).
  TextRun ReadText();

 private:
  // True when a '<' at the next byte opens markup rather than being text.
  bool AtMarkup();
  void SkipDeclaration();  // <!...>, <?...>, </ not followed by a letter
  void SkipComment();      // <!-- ... -->
  Tag ReadTag();
  void ReadAttribute(Tag& tag);
  // Takes an attribute's value, keeping up to `bound_` bytes of it in
  // `into` when given; true when it was longer than that.
  bool ReadValue(std::string* into);
  void SkipSpaces();

  ByteReader& in_;
  std::string kept_attribute_;
  size_t bound_;
};

}  // namespace webcrate::batch
