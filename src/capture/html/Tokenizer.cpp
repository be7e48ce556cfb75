#include "capture/html/Tokenizer.h"

#include <array>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/html/CharacterReference.h"
#include "capture/text/Ascii.h"
#include "capture/text/Utf8.h"

namespace webcrate::html {
namespace {

// What each byte ends inside a tag, one lookup instead of a chain of
// compares: these loops run over every tag of a page.
enum ByteClass : uint8_t {
  kSpace = 1,              // white space; CR too, which the tokenizer reads as LF
  kEndsTagName = 2,        // white space, '/', '>'
  kEndsAttributeName = 4,  // white space, '/', '>', '='
  kMayChangeInName = 8,    // upper case, NUL, non-ASCII: a name that holds none reads as written
};
// The groups of bytes set here do not overlap, so plain assignment loses no bit; a class added for
// a byte already listed has to be or-ed in. '=' ends an attribute name but not a tag name: "<a=b>"
// is an element named "a=b".
constexpr auto kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (const char c : {' ', '\t', '\n', '\f', '\r'})
    table[static_cast<unsigned char>(c)] = kSpace | kEndsTagName | kEndsAttributeName;
  table['/'] = table['>'] = kEndsTagName | kEndsAttributeName;
  table['='] = kEndsAttributeName;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kMayChangeInName;
  table[0] = kMayChangeInName;
  for (int c = 0x80; c < 256; ++c) table[c] = kMayChangeInName;
  return table;
}();
// The cast matters where char is signed: a byte of 0x80 or more would otherwise index before the
// table.
bool Is(char c, ByteClass cls) { return (kByteClass[static_cast<unsigned char>(c)] & cls) != 0; }
bool IsSpace(char c) { return Is(c, kSpace); }

// Where the first `byte` of `text` from `at` is, or npos. Text between two
// tags and attribute values are mostly short: the first 16 bytes are
// looked at inline, and only a longer stretch costs a call.
size_t FindByte(std::string_view text, size_t at, char byte) {
  if (at >= text.size()) return std::string_view::npos;
#if defined(__SSE2__)
  if (text.size() - at >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
    if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
    at += 16;
  }
#endif
  const void* found = std::memchr(text.data() + at, byte, text.size() - at);
  return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}
using text::IsAsciiAlpha;
using text::IsAsciiAlphanumeric;

// For each kind of text, the bytes that may read as something else:
// 0x80 and above are checked as UTF-8, the rest always need decoding.
constexpr auto kMayNeedDecoding = [] {
  std::array<std::array<bool, 256>, 6> table{};
  const auto mark = [&table](TextKind kind, std::string_view bytes) {
    for (const char c : bytes) table[static_cast<size_t>(kind)][static_cast<unsigned char>(c)] = true;
  };
  using std::string_view_literals::operator""sv;
  // The sv suffix keeps the NUL in the set: it takes the literal's full length, where a conversion
  // from a plain C string would stop at the NUL and leave it unmarked.
  mark(TextKind::kData, "&\r\0"sv);
  mark(TextKind::kRcdata, "&\r\0"sv);
  mark(TextKind::kAttributeValue, "&\r\0"sv);
  mark(TextKind::kRaw, "\r\0"sv);
  mark(TextKind::kCdata, "\r"sv);
  mark(TextKind::kName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\0"sv);
  for (auto& kind : table) {
    for (int c = 0x80; c < 256; ++c) kind[c] = true;
  }
  return table;
}();
static_assert(static_cast<size_t>(TextKind::kName) + 1 == kMayNeedDecoding.size(), "one row per kind of text");

// Malformed UTF-8 reads as U+FFFD, as the decoder before a parser has it.
bool NeedsDecoding(std::string_view raw, TextKind kind) {
  const std::array<bool, 256>& may = kMayNeedDecoding[static_cast<size_t>(kind)];
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (!may[c]) continue;
    if (c < 0x80) return true;
    text::DecodedCodePoint decoded = text::DecodeUtf8(raw, i);
    if (!decoded.valid) return true;
    // The loop's own ++i takes the last step: a three-byte sequence adds 2 here, and the next byte
    // looked at is the one after it.
    i += decoded.length - 1;
  }
  return false;
}

// Appends to `out` without clearing it, so a caller that reuses a buffer clears it first, as
// TextOf does.
void Decode(std::string_view raw, TextKind kind, std::string& out) {
  const bool references = kind == TextKind::kData || kind == TextKind::kRcdata || kind == TextKind::kAttributeValue;
  // The HTML Standard leaves a NUL in data and CDATA to the tree builder, so it is passed on
  // there; in the other kinds it turns into U+FFFD.
  const bool keep_nul = kind == TextKind::kData || kind == TextKind::kCdata;
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '\r') {
      out += '\n';
      // CR LF gives one LF and so does a lone CR: CR CR LF comes out as two.
      i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
    } else if (c == '\0' && !keep_nul) {
      text::AppendUtf8(out, text::kReplacementCharacter);
      ++i;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      text::DecodedCodePoint decoded = text::DecodeUtf8(raw, i);
      if (decoded.valid) {
        out.append(raw.substr(i, decoded.length));
      } else {
        text::AppendUtf8(out, text::kReplacementCharacter);
      }
      i += decoded.length;
    } else if (c == '&' && references) {
      // The call appends the decoded text itself and returns how many bytes of `raw` it used,
      // which has to be more than zero or the loop would not advance. It is told of attribute
      // values because the standard treats some references without a semicolon differently there.
      i += DecodeCharacterReference(raw, i, kind == TextKind::kAttributeValue, out);
    } else {
      out += kind == TextKind::kName ? text::ToLower(c) : c;
      ++i;
    }
  }
}

// Whether two attribute names read the same once decoded.
bool SameName(std::string_view a, std::string_view b) {
  // A NUL is one byte as written but decodes to U+FFFD, three bytes in UTF-8. So "a" and a NUL (2
  // bytes) reads the same as "a" and a written U+FFFD (4 bytes), and a difference in length
  // settles the matter only when neither name holds a NUL.
  if (a.size() != b.size()) {
    if (a.find('\0') == std::string_view::npos && b.find('\0') == std::string_view::npos) return false;
    std::string da, db;
    Decode(a, TextKind::kName, da);
    Decode(b, TextKind::kName, db);
    return da == db;
  }
  return text::EqualsIgnoringCase(a, b);
}

}  // namespace

Tokenizer::Tokenizer(std::string_view input, bool complete) { Extend(input, complete); }

// Replaces the input rather than adding to it. pos_ and the span of the last start tag are offsets
// that stay as they are, so the new input has to begin with the bytes already scanned, including a
// CR held back here. It does not revive a tokenizer that has returned end of file, since done_
// stays set.
void Tokenizer::Extend(std::string_view input, bool complete) {
  complete_ = complete;
  // A CR at the end may be the first half of CR LF, which reads as one LF.
  if (!complete && !input.empty() && input.back() == '\r') input.remove_suffix(1);
  input_ = input;
}

// script_ is reset as well, so that a script does not begin in the escaped part of an earlier one.
void Tokenizer::SetState(TokenizerState state) {
  state_ = state;
  script_ = ScriptState::kData;
}

// `name` has to be lower case, since AppropriateEndTagAt lowers only the input's side of the
// comparison. The span is dropped because LastStartTag prefers it to the string.
void Tokenizer::SetLastStartTag(std::string_view name) {
  last_start_tag_.assign(name);
  last_start_tag_span_.reset();
}

std::string_view Tokenizer::LastStartTag() const {
  return last_start_tag_span_ ? Raw(*last_start_tag_span_) : std::string_view(last_start_tag_);
}

// The result is either the raw text or a view of `buffer`, so it must not be used once the buffer
// changes; StartTag rotates its buffers for that reason. When nothing needs decoding the buffer
// keeps its old content, so read the returned view and not the buffer.
std::string_view Tokenizer::TextOf(Span span, TextKind kind, std::string& buffer) const {
  std::string_view raw = Raw(span);
  if (!NeedsDecoding(raw, kind)) return raw;
  buffer.clear();
  Decode(raw, kind, buffer);
  return buffer;
}

// The reference is to the one token_, which the next call overwrites. A step of kNothing has moved
// pos_ or changed the state without making a token, and the loop goes round again. After the end
// of the file, token_ still holds that token and further calls return it again.
const Token& Tokenizer::Next() {
  for (;;) {
    if (done_) return token_;
    Step step = Step::kNothing;
    switch (state_) {
      case TokenizerState::kData: step = Data(); break;
      case TokenizerState::kRcdata: step = RawText(TextKind::kRcdata); break;
      case TokenizerState::kRawtext: step = RawText(TextKind::kRaw); break;
      case TokenizerState::kScriptData: step = ScriptText(); break;
      case TokenizerState::kPlaintext: step = Plaintext(); break;
      case TokenizerState::kCdataSection: step = Cdata(); break;
    }
    if (step == Step::kToken) return token_;
    if (step == Step::kNeedMore) {
      // A step may have left token_ half filled before it ran out of input, as Doctype() can, so
      // it is built anew.
      token_ = Token{};
      token_.type = TokenType::kNeedMoreInput;
      token_.source = {pos_, pos_};
      return token_;
    }
  }
}

// Makes begin to end the token and moves pos_ to its end, which may be earlier than asked for. A
// caller that has to go on elsewhere sets pos_ afterwards, as Cdata() does.
Tokenizer::Step Tokenizer::EmitText(size_t begin, size_t end, TextKind kind) {
  // Text the input cuts inside a UTF-8 sequence waits for the rest of it.
  if (!complete_ && end == input_.size()) {
    // Looks back over at most three bytes for the lead byte of the last sequence. With text ending
    // in E2 82, 82 is a continuation byte and E2 announces three bytes of which two are there, so
    // the end moves back by 2. An ASCII byte or a complete sequence leaves the end alone.
    for (size_t back = 1; back <= 3 && back <= end - begin; ++back) {
      const auto c = static_cast<unsigned char>(input_[end - back]);
      if (c < 0x80) break;
      if (c < 0xC0) continue;
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (back < length) end -= back;
      break;
    }
    // Only the cut sequence was there: an empty token would make no progress.
    if (end == begin) return Step::kNeedMore;
  }
  token_ = Token{};
  token_.type = TokenType::kCharacters;
  token_.source = token_.text = {begin, end};
  token_.kind = kind;
  pos_ = end;
  return Step::kToken;
}

// Also reached when a complete input ends inside a tag. That tag is dropped, not turned into text:
// "<div cla" at the end yields just this token.
Tokenizer::Step Tokenizer::EndOfFile() {
  token_ = Token{};
  token_.type = TokenType::kEndOfFile;
  token_.source = token_.text = {input_.size(), input_.size()};
  pos_ = input_.size();
  done_ = true;
  return Step::kToken;
}

size_t Tokenizer::SafeTextEnd(size_t begin, size_t end) const {
  // A character reference is '&' then alphanumerics, or '#' and digits
  // (as many as written): back off to a '&' that only such characters follow.
  size_t at = end;
  while (at > begin && (IsAsciiAlphanumeric(input_[at - 1]) || input_[at - 1] == '#' || input_[at - 1] == ';')) {
    if (input_[at - 1] == ';' && at != end) break;
    --at;
  }
  if (at > begin && input_[at - 1] == '&') return at - 1;
  return end;
}

Tokenizer::Step Tokenizer::Data() {
  const size_t begin = pos_;
  size_t at = pos_;
  for (;;) {
    const size_t lt = FindByte(input_, at, '<');
    if (lt == std::string_view::npos) {
      size_t end = complete_ ? input_.size() : SafeTextEnd(begin, input_.size());
      if (end > begin) return EmitText(begin, end, TextKind::kData);
      return complete_ ? EndOfFile() : Step::kNeedMore;
    }
    if (Starved(lt + 1)) {
      if (lt > begin) return EmitText(begin, lt, TextKind::kData);
      return Step::kNeedMore;
    }
    if (!AtEnd(lt + 1)) {
      char c = input_[lt + 1];
      if (IsAsciiAlpha(c) || c == '!' || c == '/' || c == '?') {
        if (lt > begin) {
          if (data_text_wanted_) return EmitText(begin, lt, TextKind::kData);
          pos_ = lt;
        }
        return Markup();
      }
    }
    at = lt + 1;
  }
}

Tokenizer::Step Tokenizer::Markup() {
  const size_t lt = pos_;
  const char c = input_[lt + 1];
  if (c == '/') {
    if (Starved(lt + 2)) return Step::kNeedMore;
    if (AtEnd(lt + 2)) return EmitText(lt, input_.size(), TextKind::kData);  // "</" at the end is text
    if (IsAsciiAlpha(input_[lt + 2])) return Tag(lt, true);
    if (input_[lt + 2] == '>') {
      pos_ = lt + 3;
      return Step::kNothing;
    }
    return BogusComment(lt, lt + 2);
  }
  if (c == '?') return BogusComment(lt, lt + 1);
  if (c != '!') return Tag(lt, false);
  std::string_view rest = input_.substr(lt + 2);
  auto opens = [&](std::string_view word, bool any_case) {
    std::string_view head = rest.substr(0, word.size());
    return any_case ? text::EqualsIgnoringCase(head, word) : head == word;
  };
  if (!complete_) {
    // Too little yet to tell a comment, doctype or CDATA section from a
    // bogus comment.
    auto begun = [&](std::string_view word, bool any_case) {
      if (rest.size() >= word.size()) return false;
      std::string_view head = word.substr(0, rest.size());
      return any_case ? text::EqualsIgnoringCase(rest, head) : rest == head;
    };
    if (begun("--", false) || begun("DOCTYPE", true) || begun("[CDATA[", false)) return Step::kNeedMore;
  }
  if (opens("--", false)) return Comment(lt, lt + 4);
  if (opens("DOCTYPE", true)) return Doctype(lt, lt + 9);
  if (opens("[CDATA[", false) && cdata_allowed_) {
    state_ = TokenizerState::kCdataSection;
    pos_ = lt + 9;
    return Step::kNothing;
  }
  return BogusComment(lt, lt + 2);
}

// Reads the name, then lets Attributes() find the '>'. pos_ does not move until the tag is whole,
// so a cut tag is read again from its '<'.
Tokenizer::Step Tokenizer::Tag(size_t lt, bool end_tag) {
  const size_t name_begin = lt + (end_tag ? 2 : 1);
  size_t at = name_begin;
  uint8_t seen = 0;
  for (; at < input_.size(); ++at) {
    const uint8_t cls = kByteClass[static_cast<unsigned char>(input_[at])];
    if (cls & kEndsTagName) break;
    seen |= cls;
  }
  if (AtEnd(at)) return complete_ ? EndOfFile() : Step::kNeedMore;
  const Span name{name_begin, at};
  // The classes gathered in `seen` spare most names the second pass. Valid non-ASCII characters
  // set the flag too, but NeedsDecoding then finds that they read as written.
  const bool plain = !(seen & kMayChangeInName) || !NeedsDecoding(Raw(name), TextKind::kName);
  Step step = Attributes(at);
  if (step != Step::kToken || done_) return step;  // done_: the input ended inside the tag
  // These fields are set after Attributes(), which replaces token_ as a whole and would wipe them.
  token_.type = end_tag ? TokenType::kEndTag : TokenType::kStartTag;
  token_.source.begin = lt;
  token_.text = name;
  token_.kind = TextKind::kName;
  token_.plain_name = plain;
  if (!end_tag) {
    // Only read when a start tag switches the tokenizer to RCDATA, RAWTEXT
    // or script data: a name that reads as written is not copied.
    if (plain) {
      last_start_tag_span_ = name;
    } else {
      last_start_tag_.clear();
      Decode(Raw(name), TextKind::kName, last_start_tag_);
      last_start_tag_span_.reset();
    }
  }
  return Step::kToken;
}

// From just after a tag's name to its '>': the attributes and whether the
// tag closes itself. Fills token_ but its type and name.
Tokenizer::Step Tokenizer::Attributes(size_t at) {
  attributes_.clear();
  bool self_closing = false;
  auto skip_space = [&] {
    while (at < input_.size() && IsSpace(input_[at])) ++at;
  };
  for (;;) {
    skip_space();
    if (AtEnd(at)) break;
    char c = input_[at];
    if (c == '>') {
      ++at;
      // Has to come before the attributes are put in the token, so that it gets the shortened
      // list.
      if (attributes_.size() > 1) DropDuplicateAttributes();
      token_ = Token{};
      token_.source = {0, at};
      token_.self_closing = self_closing;
      token_.attributes = attributes_;
      pos_ = at;
      return Step::kToken;
    }
    if (c == '/') {
      ++at;
      // In "<br/>" the '>' follows directly and the tag closes itself. In "<a/b>" the '/' merely
      // separates, and b is read as an attribute.
      if (AtEnd(at)) break;
      if (input_[at] == '>') self_closing = true;
      continue;  // a '/' elsewhere is left out
    }
    self_closing = false;
    Attribute attribute;
    attribute.name.begin = at++;  // the first character may be '='
    while (at < input_.size() && !Is(input_[at], kEndsAttributeName)) ++at;
    attribute.name.end = at;
    skip_space();
    if (AtEnd(at)) break;
    if (input_[at] == '=') {
      ++at;
      skip_space();
      if (AtEnd(at)) break;
      char quote = input_[at];
      if (quote == '"' || quote == '\'') {
        const size_t end = FindByte(input_, at + 1, quote);
        // Without a closing quote the rest of the input belongs to the value, including later '>',
        // so the tag has no end yet.
        if (end == std::string_view::npos) {
          at = input_.size();
          break;
        }
        // `value` leaves the quotes out and `quoted_value` takes them in. For a="" the first is
        // empty and the second is two bytes long, which tells it from an attribute without a
        // value; PrefixedSpriteContent relies on this and replaces the quoted span.
        attribute.value = {at + 1, end};
        attribute.quoted_value = {at, end + 1};
        at = end + 1;
      } else if (quote != '>') {
        // A '/' does not end an unquoted value: "<a href=x/>" has the value "x/" and does not
        // close itself.
        size_t begin = at;
        while (at < input_.size() && !IsSpace(input_[at]) && input_[at] != '>') ++at;
        attribute.value = attribute.quoted_value = {begin, at};
      } else {
        attribute.value = attribute.quoted_value = {at, at};
      }
    } else {
      // No '=': both spans are empty and lie at the next thing in the tag, not at the end of the
      // name.
      attribute.value = attribute.quoted_value = {at, at};
    }
    attributes_.push_back(attribute);
  }
  // The input ended inside the tag: no token.
  return complete_ ? EndOfFile() : Step::kNeedMore;
}

// The first attribute of a name wins, and the order is kept. `kept` never passes i, so the
// survivors can be moved down in place. Up to 32 attributes are compared pairwise, at most 496
// comparisons, without building a set.
void Tokenizer::DropDuplicateAttributes() {
  size_t kept = 0;
  if (attributes_.size() <= 32) {
    for (size_t i = 0; i < attributes_.size(); ++i) {
      bool duplicate = false;
      for (size_t j = 0; j < kept && !duplicate; ++j)
        duplicate = SameName(Raw(attributes_[j].name), Raw(attributes_[i].name));
      if (!duplicate) attributes_[kept++] = attributes_[i];
    }
  } else {
    // Many attributes: by hash, so a hostile tag costs linear time.
    std::unordered_set<std::string> seen;
    std::string name;
    for (size_t i = 0; i < attributes_.size(); ++i) {
      name.clear();
      Decode(Raw(attributes_[i].name), TextKind::kName, name);
      if (seen.insert(name).second) attributes_[kept++] = attributes_[i];
    }
  }
  attributes_.resize(kept);
}

// `body` is just after "<!--". The token's source takes in the delimiters, its text only what lies
// between them.
Tokenizer::Step Tokenizer::Comment(size_t lt, size_t body) {
  auto emit = [&](size_t data_end, size_t end) {
    token_ = Token{};
    token_.type = TokenType::kComment;
    token_.source = {lt, end};
    token_.text = {body, data_end};
    token_.kind = TextKind::kRaw;
    pos_ = end;
    return Step::kToken;
  };
  // "<!-->" and "<!--->" are empty comments.
  if (Starved(body)) return Step::kNeedMore;
  if (!AtEnd(body) && input_[body] == '>') return emit(body, body + 1);
  if (!AtEnd(body) && input_[body] == '-') {
    if (Starved(body + 1)) return Step::kNeedMore;
    if (!AtEnd(body + 1) && input_[body + 1] == '>') return emit(body, body + 2);
  }
  // Ends at the first "-->" or "--!>"; the data is everything before it.
  size_t at = body;
  for (;;) {
    const void* dash = at < input_.size() ? std::memchr(input_.data() + at, '-', input_.size() - at) : nullptr;
    if (!dash) break;
    size_t j = static_cast<size_t>(static_cast<const char*>(dash) - input_.data());
    // No terminator fits in what is left after this dash, so the search is over; whether to wait
    // or to end the comment is decided below.
    if (AtEnd(j + 2)) break;
    if (input_[j + 1] == '-') {
      if (input_[j + 2] == '>') return emit(j, j + 3);
      if (input_[j + 2] == '!') {
        if (AtEnd(j + 3)) break;
        if (input_[j + 3] == '>') return emit(j, j + 4);
      }
    }
    // Moves on by one byte only, as dashes can overlap: in "a--->" the match starts at the second
    // dash and the data is "a-".
    at = j + 1;
  }
  if (!complete_) return Step::kNeedMore;
  // The end of the input ends the comment, less a terminator begun.
  std::string_view data = input_.substr(body);
  size_t cut = data.ends_with("--!") ? 3 : data.ends_with("--") ? 2 : data.ends_with("-") ? 1 : 0;
  return emit(input_.size() - cut, input_.size());
}

// The data runs to the first '>', whatever stands before it, or to the end of a complete input.
Tokenizer::Step Tokenizer::BogusComment(size_t lt, size_t data) {
  const void* gt = data < input_.size() ? std::memchr(input_.data() + data, '>', input_.size() - data) : nullptr;
  if (!gt && !complete_) return Step::kNeedMore;
  size_t data_end = gt ? static_cast<size_t>(static_cast<const char*>(gt) - input_.data()) : input_.size();
  token_ = Token{};
  token_.type = TokenType::kComment;
  token_.source = {lt, gt ? data_end + 1 : data_end};
  token_.text = {data, data_end};
  token_.kind = TextKind::kRaw;
  pos_ = token_.source.end;
  return Step::kToken;
}

// `at` is just after "<!DOCTYPE". The token is filled in as parts are read; if the input runs out,
// Next() discards it and pos_ is still at `lt`, so the doctype is read from its start again.
Tokenizer::Step Tokenizer::Doctype(size_t lt, size_t at) {
  token_ = Token{};
  token_.type = TokenType::kDoctype;
  token_.kind = TextKind::kName;
  auto emit = [&](size_t end, bool force_quirks) {
    token_.source = {lt, end};
    token_.force_quirks = token_.force_quirks || force_quirks;
    pos_ = end;
    return Step::kToken;
  };
  auto skip_space = [&] {
    while (at < input_.size() && IsSpace(input_[at])) ++at;
  };
  // The end of the input, wherever it comes, emits the doctype in quirks.
  auto ended = [&] { return complete_ ? emit(input_.size(), true) : Step::kNeedMore; };
  auto bogus = [&](bool force_quirks) {
    const void* gt = std::memchr(input_.data() + at, '>', input_.size() - at);
    if (!gt) return complete_ ? emit(input_.size(), force_quirks) : Step::kNeedMore;
    return emit(static_cast<size_t>(static_cast<const char*>(gt) - input_.data()) + 1, force_quirks);
  };
  skip_space();
  if (AtEnd(at)) return ended();
  // A doctype without a name puts the page in quirks mode.
  if (input_[at] == '>') return emit(at + 1, true);
  size_t name = at;
  while (at < input_.size() && !IsSpace(input_[at]) && input_[at] != '>') ++at;
  token_.has_name = true;
  token_.text = {name, at};
  skip_space();
  if (AtEnd(at)) return ended();
  if (input_[at] == '>') return emit(at + 1, false);
  // The keyword is judged on six bytes, so fewer have to wait while more may come. In a complete
  // input a shorter rest matches neither word and is bogus.
  if (!complete_ && input_.size() - at < 6) return Step::kNeedMore;
  std::string_view keyword = input_.substr(at, 6);
  bool is_public = text::EqualsIgnoringCase(keyword, "public");
  if (!is_public && !text::EqualsIgnoringCase(keyword, "system")) return bogus(true);
  at += 6;
  // Two identifiers after PUBLIC (the second may be missing), one after SYSTEM.
  for (int id = 0; id < 2; ++id) {
    bool after_keyword = id == 0;
    skip_space();
    if (AtEnd(at)) return ended();
    char c = input_[at];
    // A '>' straight after PUBLIC or SYSTEM means the identifier is missing, which forces quirks;
    // after a public identifier the system one may be left out without that.
    if (c == '>') return emit(at + 1, after_keyword);
    if (c != '"' && c != '\'') return bogus(true);
    const size_t begin = at + 1;
    size_t end = begin;
    while (end < input_.size() && input_[end] != c && input_[end] != '>') ++end;
    Span value{begin, end};
    bool system = !is_public || id == 1;
    (system ? token_.system_id : token_.public_id) = value;
    (system ? token_.has_system_id : token_.has_public_id) = true;
    if (AtEnd(end)) {
      at = end;
      return ended();
    }
    // A '>' ends the doctype even inside the quotes. The identifier keeps what was read up to
    // there, and quirks are forced.
    if (input_[end] == '>') return emit(end + 1, true);
    at = end + 1;
    if (system) {
      skip_space();
      if (AtEnd(at)) return ended();
      if (input_[at] == '>') return emit(at + 1, false);
      // Anything after a finished system identifier is skipped up to the '>' without forcing
      // quirks.
      return bogus(false);
    }
  }
  return bogus(false);  // not reached: the second pass is the system id
}

Tokenizer::EndTagMatch Tokenizer::AppropriateEndTagAt(size_t lt) const {
  const std::string_view last = LastStartTag();
  if (last.empty()) return EndTagMatch::kNo;
  size_t at = lt + 2;
  for (char expected : last) {
    if (AtEnd(at)) return complete_ ? EndTagMatch::kNo : EndTagMatch::kNeedMore;
    char c = input_[at++];
    if (!IsAsciiAlpha(c) || text::ToLower(c) != expected) return EndTagMatch::kNo;
  }
  if (AtEnd(at)) return complete_ ? EndTagMatch::kNo : EndTagMatch::kNeedMore;
  char c = input_[at];
  return IsSpace(c) || c == '/' || c == '>' ? EndTagMatch::kYes : EndTagMatch::kNo;
}

// Everything up to the matching end tag is text, other tags included: inside a title, "<b>" is
// just characters.
Tokenizer::Step Tokenizer::RawText(TextKind kind) {
  const size_t begin = pos_;
  size_t at = pos_;
  size_t limit = input_.size();  // where the text ends for now
  for (;;) {
    const void* found = at < input_.size() ? std::memchr(input_.data() + at, '<', input_.size() - at) : nullptr;
    if (!found) break;
    size_t lt = static_cast<size_t>(static_cast<const char*>(found) - input_.data());
    if (Starved(lt + 1)) {
      limit = lt;
      break;
    }
    if (!AtEnd(lt + 1) && input_[lt + 1] == '/') {
      EndTagMatch match = AppropriateEndTagAt(lt);
      if (match == EndTagMatch::kNeedMore) {
        limit = lt;
        break;
      }
      if (match == EndTagMatch::kYes) {
        // Only the state changes here. The end tag itself is left at pos_ for Data() to read as an
        // ordinary tag.
        state_ = TokenizerState::kData;
        if (lt > begin) return EmitText(begin, lt, kind);
        pos_ = lt;
        return Step::kNothing;
      }
    }
    at = lt + 1;
  }
  // Needed only when the text reaches the end of the input: a '<' at `limit` already ends a
  // character reference. Raw text has no references to cut.
  if (!complete_ && limit == input_.size() && kind == TextKind::kRcdata) limit = SafeTextEnd(begin, limit);
  if (limit > begin) return EmitText(begin, limit, kind);
  return complete_ ? EndOfFile() : Step::kNeedMore;
}

// No end tag leads out of this state; the rest of the input is text.
Tokenizer::Step Tokenizer::Plaintext() {
  if (pos_ < input_.size()) return EmitText(pos_, input_.size(), TextKind::kRaw);
  return complete_ ? EndOfFile() : Step::kNeedMore;
}

Tokenizer::Step Tokenizer::Cdata() {
  const size_t begin = pos_;
  size_t close = input_.find("]]>", begin);
  if (close != std::string_view::npos) {
    state_ = TokenizerState::kData;
    if (close > begin) {
      // EmitText leaves pos_ at the "]]>", so it is moved past it afterwards. The result needs no
      // check: the text ends before the end of the input, so nothing is held back.
      EmitText(begin, close, TextKind::kCdata);
      pos_ = close + 3;
      return Step::kToken;
    }
    pos_ = close + 3;
    return Step::kNothing;
  }
  size_t end = input_.size();
  // Holds back up to two ']' that may begin "]]>": "a]]]" gives "a]" now, and the last two wait.
  if (!complete_) {
    while (end > begin && input_[end - 1] == ']' && input_.size() - end < 2) --end;
  }
  if (end > begin) return EmitText(begin, end, TextKind::kCdata);
  return complete_ ? EndOfFile() : Step::kNeedMore;
}

// Script data with its escaped ("<!--") and double-escaped ("<!--<script>")
// states: only an end tag outside the double-escaped part ends it. Each
// state reads one construct; the run ends at an appropriate end tag, where
// the input cuts a construct that more bytes may complete, or at the end.
Tokenizer::Step Tokenizer::ScriptText() {
  const size_t begin = pos_;
  size_t at = pos_;
  ScriptState s = script_;
  constexpr EscapeLevel kEscapedLevel{ScriptState::kEscaped, ScriptState::kEscapedDash, ScriptState::kEscapedDashDash};
  constexpr EscapeLevel kDoubleEscapedLevel{ScriptState::kDoubleEscaped, ScriptState::kDoubleEscapedDash,
                                            ScriptState::kDoubleEscapedDashDash};
  ScriptStep step = ScriptStep::kOn;
  while (step == ScriptStep::kOn && at < input_.size()) {
    switch (s) {
      case ScriptState::kData: step = ScriptData(at, s); break;
      case ScriptState::kEscaped:
      case ScriptState::kEscapedDash:
      case ScriptState::kEscapedDashDash: step = ScriptDataEscaped(kEscapedLevel, at, s); break;
      case ScriptState::kDoubleEscaped:
      case ScriptState::kDoubleEscapedDash:
      case ScriptState::kDoubleEscapedDashDash: step = ScriptDataEscaped(kDoubleEscapedLevel, at, s); break;
    }
  }
  if (step == ScriptStep::kEndTag) {
    script_ = ScriptState::kData;
    state_ = TokenizerState::kData;
    if (at > begin) return EmitText(begin, at, TextKind::kRaw);
    pos_ = at;
    return Step::kNothing;
  }
  if (step == ScriptStep::kCut) {
    // The state stays as it was before the construct the input cut.
    if (at == begin) return Step::kNeedMore;
    script_ = s;
    return EmitText(begin, at, TextKind::kRaw);
  }
  script_ = s;
  if (input_.size() > begin) return EmitText(begin, input_.size(), TextKind::kRaw);
  return complete_ ? EndOfFile() : Step::kNeedMore;
}

// Script data state, up to the next '<'; then the script data less-than
// sign state.
Tokenizer::ScriptStep Tokenizer::ScriptData(size_t& at, ScriptState& s) const {
  const void* found = std::memchr(input_.data() + at, '<', input_.size() - at);
  if (!found) {
    at = input_.size();
    return ScriptStep::kOn;
  }
  const size_t lt = static_cast<size_t>(static_cast<const char*>(found) - input_.data());
  if (Starved(lt + 1)) {
    at = lt;
    return ScriptStep::kCut;
  }
  if (AtEnd(lt + 1)) {
    at = input_.size();
    return ScriptStep::kOn;
  }
  const char c = input_[lt + 1];
  if (c == '/') return ScriptEndTagOpen(lt, at);
  if (c == '!') return ScriptDataEscapeStart(lt, at, s);
  at = lt + 1;
  return ScriptStep::kOn;
}

// Script data (escaped) end tag open state: the end tag for the script
// ends it; any other is text.
Tokenizer::ScriptStep Tokenizer::ScriptEndTagOpen(size_t lt, size_t& at) const {
  const EndTagMatch match = AppropriateEndTagAt(lt);
  if (match == EndTagMatch::kNo) {
    at = lt + 2;
    return ScriptStep::kOn;
  }
  at = lt;
  return match == EndTagMatch::kYes ? ScriptStep::kEndTag : ScriptStep::kCut;
}

// Script data escape start (and escape start dash) state, at "<!": "<!--"
// escapes; "<!" or "<!-" alone is text.
Tokenizer::ScriptStep Tokenizer::ScriptDataEscapeStart(size_t lt, size_t& at, ScriptState& s) const {
  if (!complete_ && input_.size() < lt + 4) {
    at = lt;
    return ScriptStep::kCut;
  }
  if (input_.compare(lt + 2, 2, "--") == 0) {
    s = ScriptState::kEscapedDashDash;
    at = lt + 4;
  } else {
    at = lt + 2;
  }
  return ScriptStep::kOn;
}

// Script data escaped, escaped dash and escaped dash dash states, and the
// same three of the double escape: one algorithm over either level's
// states. "-->" ends the escape; what a '<' starts differs by level.
Tokenizer::ScriptStep Tokenizer::ScriptDataEscaped(EscapeLevel level, size_t& at, ScriptState& s) const {
  const char c = input_[at];
  if (c == '-') {
    s = s == level.text ? level.dash : level.dash_dash;
    ++at;
    return ScriptStep::kOn;
  }
  if (c == '>' && s == level.dash_dash) {
    s = ScriptState::kData;
    ++at;
    return ScriptStep::kOn;
  }
  if (c != '<') {
    s = level.text;
    at = EscapedTextEnd(at + 1);
    return ScriptStep::kOn;
  }
  const size_t lt = at;
  if (Starved(lt + 1)) return ScriptStep::kCut;
  s = level.text;
  return level.text == ScriptState::kDoubleEscaped ? ScriptDataDoubleEscapedLessThan(lt, at, s)
                                                    : ScriptDataEscapedLessThan(lt, at, s);
}

// Script data escaped less-than sign state, past the '<' at `lt`: "</"
// may end the script, "<script" starts the double escape.
Tokenizer::ScriptStep Tokenizer::ScriptDataEscapedLessThan(size_t lt, size_t& at, ScriptState& s) const {
  if (AtEnd(lt + 1)) {
    at = input_.size();
    return ScriptStep::kOn;
  }
  if (input_[lt + 1] == '/') return ScriptEndTagOpen(lt, at);
  if (IsAsciiAlpha(input_[lt + 1]))
    return ScriptDataDoubleEscapeBoundary(lt, lt + 1, ScriptState::kDoubleEscaped, at, s);
  at = lt + 1;
  return ScriptStep::kOn;
}

// Script data double escaped less-than sign state, past the '<' at `lt`:
// only "</script" means something, a return to the escaped state.
Tokenizer::ScriptStep Tokenizer::ScriptDataDoubleEscapedLessThan(size_t lt, size_t& at, ScriptState& s) const {
  if (!AtEnd(lt + 1) && input_[lt + 1] == '/')
    return ScriptDataDoubleEscapeBoundary(lt, lt + 2, ScriptState::kEscaped, at, s);
  at = lt + 1;
  return ScriptStep::kOn;
}

// Script data double escape start and double escape end states: the
// letters from `word` on, if they spell "script" and white space, '/' or
// '>' follows, switch to `on_script`.
Tokenizer::ScriptStep Tokenizer::ScriptDataDoubleEscapeBoundary(size_t lt, size_t word, ScriptState on_script,
                                                                size_t& at, ScriptState& s) const {
  size_t after = word;
  while (after < input_.size() && IsAsciiAlpha(input_[after])) ++after;
  if (Starved(after)) {
    at = lt;
    return ScriptStep::kCut;
  }
  const bool delimited = !AtEnd(after) && (IsSpace(input_[after]) || input_[after] == '/' || input_[after] == '>');
  if (!delimited) {
    at = after;
    return ScriptStep::kOn;
  }
  if (text::EqualsIgnoringCase(input_.substr(word, after - word), "script")) s = on_script;
  at = after + 1;
  return ScriptStep::kOn;
}

// Escaped text runs up to the next '-' or '<', from `from` on.
size_t Tokenizer::EscapedTextEnd(size_t from) const {
  while (from < input_.size() && input_[from] != '-' && input_[from] != '<') ++from;
  return from;
}

}  // namespace webcrate::html
