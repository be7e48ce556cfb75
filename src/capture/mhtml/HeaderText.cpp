#include "capture/mhtml/HeaderText.h"

#include <cstdint>

#include "capture/text/Ascii.h"
#include "capture/text/Utf8.h"

namespace webcrate::mhtml {
namespace {

constexpr std::size_t kMaxLine = 76;
// With "=?UTF-8?Q?" and "?=" a word is at most 64 characters, which fits
// after "Subject: " on the first line.
constexpr std::size_t kWordPayload = 52;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
  text::DecodedCodePoint d = text::DecodeUtf8(s, 0);
  return d.valid ? d.length : 0;
}

// Characters a Q word may carry as themselves (RFC 2047 5(3)); a space is
// written "_" and counts as one too.
bool IsQLiteral(char c) {
  return text::IsAsciiAlphanumeric(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/' || c == ' ';
}

bool NeedsEncodedWords(std::string_view text) {
  std::size_t word = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x7F) return true;
    word = (c == ' ') ? 0 : word + 1;
    // A word that cannot be folded would make an over-long line.
    if (word > kMaxLine - 2) return true;
  }
  // Literal text that looks like an encoded-word would be decoded as one.
  return text.find("=?") != std::string_view::npos;
}

// Adds `token` to the field, folding before it when the line would overflow.
// `token` starts with the whitespace that separates it from the previous one.
class Folder {
 public:
  explicit Folder(std::string& out) : out_(out), line_start_(out.size()) {}

  void Add(std::string_view token) {
    // The first token stays beside the field name: a fold there would leave
    // a line holding nothing but the name.
    if (!first_ && out_.size() - line_start_ + token.size() > kMaxLine) {
      out_ += "\r\n";
      line_start_ = out_.size();
    }
    first_ = false;
    out_ += token;
  }

 private:
  std::string& out_;
  std::size_t line_start_;
  bool first_ = true;
};

// "Q" rather than "B" words: a B word ends in padding, and some decoders
// (GMime among them) join adjacent words and then lose what follows padding.
void AddEncodedWords(std::string_view text, Folder& folder) {
  std::string word;
  while (!text.empty()) {
    word = " =?UTF-8?Q?";
    const std::size_t payload_start = word.size();
    // Never split a character between words: each word must decode alone.
    while (!text.empty()) {
      const std::size_t len = Utf8SequenceLength(text);
      const std::size_t needed = (len == 1 && IsQLiteral(text[0])) ? 1 : 3 * len;
      if (word.size() - payload_start + needed > kWordPayload) break;
      for (std::size_t i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == ' ') {
          word += '_';
        } else if (needed == 1) {
          word += text[i];
        } else {
          word += '=';
          word += text::HexDigit(b >> 4);
          word += text::HexDigit(b & 15);
        }
      }
      text.remove_prefix(len);
    }
    word += "?=";
    folder.Add(word);
  }
}

void AddAsciiWords(std::string_view text, Folder& folder) {
  // Fold only before a space that already stands in the text, so unfolding
  // gives back exactly the same characters.
  while (!text.empty()) {
    std::size_t next = text.find(' ', 1);
    if (next == std::string_view::npos) next = text.size();
    folder.Add(text.substr(0, next));
    text.remove_prefix(next);
  }
}

}  // namespace

std::string CleanHeaderText(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  while (!text.empty()) {
    const std::size_t len = Utf8SequenceLength(text);
    if (len == 0) {
      clean += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    const auto b = static_cast<unsigned char>(text[0]);
    if (len == 1 && (b < 0x20 || b == 0x7F)) {
      clean += ' ';
    } else {
      clean += text.substr(0, len);
    }
    text.remove_prefix(len);
  }
  return clean;
}

std::string UnstructuredField(std::string_view name, std::string_view text) {
  const std::string clean = CleanHeaderText(text);
  std::string field(name);
  field += ':';
  Folder folder(field);
  if (clean.empty()) {
    // Nothing to add.
  } else if (NeedsEncodedWords(clean)) {
    AddEncodedWords(clean, folder);
  } else {
    AddAsciiWords(" " + clean, folder);
  }
  field += "\r\n";
  return field;
}

}  // namespace webcrate::mhtml
