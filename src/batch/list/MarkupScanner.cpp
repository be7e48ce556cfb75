/*
 * Reads HTML-like input in one forward pass, deciding by a few bytes of look-ahead what each '<'
 * opens. NextTag skips to a tag and reads it with its attributes; ReadText, called after it,
 * collects text and stops before the next markup, which is left for NextTag. Both move the same
 * ByteReader, so nothing can be read twice.
 */
#include "batch/list/MarkupScanner.h"

#include "capture/text/Ascii.h"

namespace webcrate::batch {
namespace {

// Names longer than this are cut; no name a bookmarks file uses comes near.
constexpr size_t kMaxNameBytes = 64;

bool EndsName(char c) { return text::IsAsciiWhitespace(c) || c == '/' || c == '>'; }

bool Is(std::optional<char> byte, char c) { return byte && *byte == c; }

}  // namespace

MarkupScanner::MarkupScanner(ByteReader& in, std::string_view kept_attribute, size_t bound)
    : in_(in), kept_attribute_(kept_attribute), bound_(bound) {}

std::optional<Tag> MarkupScanner::NextTag() {
  while (std::optional<char> byte = in_.Peek()) {
    if (*byte != '<' || !AtMarkup()) {
      in_.Take();
      continue;
    }
    std::optional<char> second = in_.Peek(1);
    // AtMarkup has returned true, so a second byte exists. "/a" after the '<' makes a tag; "/3"
    // goes to SkipDeclaration.
    bool tag = text::IsAsciiAlpha(*second) || (*second == '/' && in_.Peek(2) && text::IsAsciiAlpha(*in_.Peek(2)));
    if (tag) return ReadTag();
    if (*second == '!' && Is(in_.Peek(2), '-') && Is(in_.Peek(3), '-'))
      SkipComment();
    else
      SkipDeclaration();
  }
  return std::nullopt;
}

TextRun MarkupScanner::ReadText() {
  TextRun run;
  while (std::optional<char> byte = in_.Peek()) {
    if (*byte == '<' && AtMarkup()) break;
    in_.Take();
    if (run.text.size() < bound_)
      run.text += *byte;
    else
      run.too_long = true;
  }
  return run;
}

bool MarkupScanner::AtMarkup() {
  std::optional<char> second = in_.Peek(1);
  // A '<' before a space, a digit or the end of input is plain text, as in "a < b".
  return second && (text::IsAsciiAlpha(*second) || *second == '/' || *second == '!' || *second == '?');
}

void MarkupScanner::SkipDeclaration() {
  while (std::optional<char> byte = in_.Take()) {
    if (*byte == '>') return;
  }
}

void MarkupScanner::SkipComment() {
  for (int i = 0; i < 4; ++i) in_.Take();  // "<!--"
  int dashes = 0;
  while (std::optional<char> byte = in_.Take()) {
    if (*byte == '>' && dashes >= 2) return;
    // Any other byte resets the count, so "->" does not end a comment while "--->" does.
    dashes = *byte == '-' ? dashes + 1 : 0;
  }
}

Tag MarkupScanner::ReadTag() {
  Tag tag;
  tag.line = in_.Line();
  in_.Take();  // '<'
  if (Is(in_.Peek(), '/')) {
    tag.end = true;
    in_.Take();
  }
  while (std::optional<char> byte = in_.Peek()) {
    if (EndsName(*byte)) break;
    in_.Take();
    // A name past the bound is still taken to its end, or its rest would be read as an attribute.
    if (tag.name.size() < kMaxNameBytes) tag.name += text::ToLower(*byte);
  }
  // Each round takes at least one byte after the spaces, a '/' or the first byte of an attribute,
  // so the loop ends with the input at the latest.
  for (;;) {
    SkipSpaces();
    std::optional<char> byte = in_.Peek();
    if (!byte) return tag;
    if (*byte == '>' || *byte == '/') {
      in_.Take();
      if (*byte == '>') return tag;
      continue;
    }
    ReadAttribute(tag);
  }
}

void MarkupScanner::ReadAttribute(Tag& tag) {
  std::string name;
  // The first byte belongs to the name even when it is '=' (as in HTML).
  name += text::ToLower(*in_.Take());
  while (std::optional<char> byte = in_.Peek()) {
    if (EndsName(*byte) || *byte == '=') break;
    in_.Take();
    if (name.size() < kMaxNameBytes) name += text::ToLower(*byte);
  }
  SkipSpaces();
  // This asks whether a value was kept, not whether it is empty: href="" followed by href="x"
  // keeps "".
  bool keep = name == kept_attribute_ && !tag.kept;  // the first of two wins, as in HTML
  if (!Is(in_.Peek(), '=')) {
    if (keep) tag.kept.emplace();
    return;
  }
  in_.Take();
  SkipSpaces();
  std::string value;
  // The value is read even when not kept, since a '>' inside quotes must not end the tag.
  bool too_long = ReadValue(keep ? &value : nullptr);
  if (!keep) return;
  tag.kept = std::move(value);
  tag.kept_too_long = too_long;
}

bool MarkupScanner::ReadValue(std::string* into) {
  std::optional<char> first = in_.Peek();
  char quote = first && (*first == '"' || *first == '\'') ? *first : '\0';
  if (quote) in_.Take();
  bool too_long = false;
  while (std::optional<char> byte = in_.Peek()) {
    if (quote ? *byte == quote : (text::IsAsciiWhitespace(*byte) || *byte == '>')) break;
    in_.Take();
    if (!into) continue;
    if (into->size() < bound_)
      *into += *byte;
    else
      too_long = true;
  }
  if (quote) in_.Take();
  return too_long;
}

void MarkupScanner::SkipSpaces() {
  while (std::optional<char> byte = in_.Peek()) {
    if (!text::IsAsciiWhitespace(*byte)) return;
    in_.Take();
  }
}

}  // namespace webcrate::batch
