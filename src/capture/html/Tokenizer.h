// The HTML tokenizer, every state of it, over UTF-8 text. Tokens are
// spans of the input, never copies: a tag's name, each attribute's name and
// value, a run of text. What a span reads as once character references,
// NUL and CR are dealt with is decoded only when asked (TextOf), since most
// of a page's text is never read by whoever finds its references.
//
// The input may arrive in pieces: given more of it (Extend), the tokenizer
// resumes where it stopped; a token cut by the end of what has arrived is
// read again from its start once more is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webcrate::html {

// The states the tree builder switches the tokenizer to.
enum class TokenizerState : uint8_t {
  kData,
  kRcdata,      // title, textarea
  kRawtext,     // style, xmp, iframe, noembed, noframes
  kScriptData,  // script
  kPlaintext,   // plaintext: the rest is text
  kCdataSection,
};

// How the bytes of a span read once decoded.
enum class TextKind : uint8_t {
  kData,            // text in data state: character references, NUL kept
  kRcdata,          // character references, NUL as U+FFFD
  kRaw,             // raw text, script, comments, doctype ids: NUL as U+FFFD
  kCdata,           // CDATA sections: as written
  kAttributeValue,  // character references with the attribute rule, NUL as U+FFFD
  kName,            // tag, attribute and doctype names: ASCII lower case, NUL as U+FFFD
};

struct Span {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
  bool empty() const { return begin == end; }
  bool operator==(const Span&) const = default;
};

struct Attribute {
  Span name;
  Span value;         // without its quotes; empty for an attribute without one
  Span quoted_value;  // with its quotes; empty for an attribute without a value
};

enum class TokenType : uint8_t {
  kCharacters,
  kStartTag,
  kEndTag,
  kComment,
  kDoctype,
  kEndOfFile,
  kNeedMoreInput,  // the input ends here for now (see Tokenizer::Extend)
};

struct Token {
  TokenType type = TokenType::kEndOfFile;
  Span source;  // every byte the token was read from
  // Characters: the text; tags and doctypes: the name; comments: the data.
  Span text;
  TextKind kind = TextKind::kData;
  bool self_closing = false;
  // Tags only: the name reads as written (lower case, nothing to decode),
  // so Raw(text) is what TextOf would give.
  bool plain_name = false;
  // Doctypes only.
  bool has_name = false;
  bool has_public_id = false;
  bool has_system_id = false;
  bool force_quirks = false;
  Span public_id;
  Span system_id;
  // Tags only, duplicates already dropped. Valid until the next call to Next.
  std::span<const Attribute> attributes;
};

class Tokenizer {
 public:
  // `input` stays owned by the caller and must outlive the tokenizer (or be
  // replaced through Extend). `complete`: nothing follows it.
  explicit Tokenizer(std::string_view input, bool complete = true);

  // More of the same input: `input` holds every byte given so far, and
  // maybe more; it may live at a new address.
  void Extend(std::string_view input, bool complete);

  // The next token. kNeedMoreInput while the input is incomplete and the
  // next token is not all there; kEndOfFile, once, and then again, after it.
  const Token& Next();

  // The tree builder's say in how the next bytes are read.
  void SetState(TokenizerState state);
  // The start tag an end tag must match to end RCDATA, RAWTEXT or script
  // data (lower case). The tokenizer sets it itself on every start tag.
  void SetLastStartTag(std::string_view name);
  // Whether <![CDATA[ opens a CDATA section (the adjusted current node is
  // an SVG or MathML element) or is a bogus comment.
  void SetCdataAllowed(bool allowed) { cdata_allowed_ = allowed; }
  // Whether text in the data state comes out as tokens (the default). A
  // reader that needs none of it for a while says so, and the tokenizer
  // goes from tag to tag: most tokens of a big page are such text.
  void SetDataTextWanted(bool wanted) { data_text_wanted_ = wanted; }

  std::string_view input() const { return input_; }
  std::string_view Raw(Span span) const { return input_.substr(span.begin, span.size()); }

  // What `span` reads as, decoded per `kind`: a view of the input when
  // nothing needs decoding, else of `buffer`, which is overwritten.
  std::string_view TextOf(Span span, TextKind kind, std::string& buffer) const;

 private:
  enum class Step : uint8_t { kToken, kNothing, kNeedMore };
  // The script data states, named as tree construction's tokenizer names
  // them: kEscapedDash is the "script data escaped dash state", and so on.
  enum class ScriptState : uint8_t {
    kData,
    kEscaped,
    kEscapedDash,
    kEscapedDashDash,
    kDoubleEscaped,
    kDoubleEscapedDash,
    kDoubleEscapedDashDash,
  };

  bool AtEnd(size_t at) const { return at >= input_.size(); }
  bool Starved(size_t at) const { return at >= input_.size() && !complete_; }
  Step EmitText(size_t begin, size_t end, TextKind kind);
  Step Data();
  Step RawText(TextKind kind);
  Step ScriptText();
  // How a run of script data goes on after one construct: on, cut by the
  // end of the input so far (at the construct's start), or ended by the
  // script's end tag (at its '<').
  enum class ScriptStep : uint8_t { kOn, kCut, kEndTag };
  ScriptStep ScriptData(size_t& at, ScriptState& s) const;
  ScriptStep ScriptEndTagOpen(size_t lt, size_t& at) const;
  ScriptStep ScriptDataEscapeStart(size_t lt, size_t& at, ScriptState& s) const;
  // One escape level's states: its text, after one '-', after two.
  struct EscapeLevel {
    ScriptState text;
    ScriptState dash;
    ScriptState dash_dash;
  };
  ScriptStep ScriptDataEscaped(EscapeLevel level, size_t& at, ScriptState& s) const;
  ScriptStep ScriptDataEscapedLessThan(size_t lt, size_t& at, ScriptState& s) const;
  ScriptStep ScriptDataDoubleEscapedLessThan(size_t lt, size_t& at, ScriptState& s) const;
  ScriptStep ScriptDataDoubleEscapeBoundary(size_t lt, size_t word, ScriptState on_script, size_t& at,
                                            ScriptState& s) const;
  size_t EscapedTextEnd(size_t from) const;
  Step Plaintext();
  Step Cdata();
  Step Markup();
  Step Tag(size_t lt, bool end_tag);
  Step Attributes(size_t at);
  Step Comment(size_t lt, size_t body);
  Step BogusComment(size_t lt, size_t data);
  Step Doctype(size_t lt, size_t at);
  Step DoctypeId(size_t lt, size_t at, bool is_public);
  Step EndOfFile();
  // Whether an end tag for the last start tag begins at `lt` ("</name"
  // then white space, '/' or '>'); kNeedMore when the input stops first.
  enum class EndTagMatch : uint8_t { kYes, kNo, kNeedMore };
  EndTagMatch AppropriateEndTagAt(size_t lt) const;
  // Where text that may still grow may be cut: before a '<', '&' or CR that
  // may start something the rest of the input completes.
  size_t SafeTextEnd(size_t begin, size_t end) const;
  void DropDuplicateAttributes();
  std::string_view LastStartTag() const;

  std::string_view input_;
  bool complete_ = true;
  size_t pos_ = 0;
  TokenizerState state_ = TokenizerState::kData;
  ScriptState script_ = ScriptState::kData;
  bool cdata_allowed_ = false;
  bool data_text_wanted_ = true;
  bool done_ = false;
  // The last start tag's name: where it stands in the input when it reads
  // as written, else decoded.
  std::optional<Span> last_start_tag_span_;
  std::string last_start_tag_;
  std::vector<Attribute> attributes_;
  Token token_;
};

}  // namespace webcrate::html
