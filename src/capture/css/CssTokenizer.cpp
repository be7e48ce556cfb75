#include "capture/css/CssTokenizer.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "capture/text/Ascii.h"
#include "capture/text/Utf8.h"

namespace webcrate::css {
namespace {

constexpr char32_t kEofCp = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// One code point as the tokenizer sees it, after the input preprocessing
// (CR LF / CR / FF become LF, NUL becomes U+FFFD), and how many bytes it spans.
struct CodePoint {
  char32_t cp = kEofCp;
  size_t len = 0;
};

// text/Ascii.h's classes take a byte: a code point past ASCII (and kEofCp)
// is in none of them, and must not be cut to one that is.
bool IsAscii(char32_t c) { return c < 0x80; }
bool IsDigit(char32_t c) { return IsAscii(c) && text::IsAsciiDigit(static_cast<char>(c)); }
bool IsHexDigit(char32_t c) { return IsAscii(c) && text::IsAsciiHexDigit(static_cast<char>(c)); }
// Only called on a code point IsHexDigit accepted.
unsigned HexValue(char32_t c) { return static_cast<unsigned>(text::HexValue(static_cast<char>(c))); }
bool IsNewline(char32_t c) { return c == '\n'; }  // CR and FF are folded into LF on read
bool IsWhitespace(char32_t c) { return c == '\n' || c == '\t' || c == ' '; }
bool IsIdentStart(char32_t c) {
  return (IsAscii(c) && text::IsAsciiAlpha(static_cast<char>(c))) || c == '_' || (c >= 0x80 && c != kEofCp);
}
bool IsIdentChar(char32_t c) { return IsIdentStart(c) || IsDigit(c) || c == '-'; }
bool IsNonPrintable(char32_t c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}
bool IsValidEscape(char32_t first, char32_t second) { return first == '\\' && !IsNewline(second); }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view css) : s_(css) {}

  Token NextToken() {
    SkipComments();
    Token t;
    t.begin = pos_;
    ConsumeToken(t);
    t.end = pos_;
    return t;
  }

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    for (;;) {
      tokens.push_back(NextToken());
      if (tokens.back().type == TokenType::kEof) break;
    }
    return tokens;
  }

 private:
  CodePoint At(size_t at) const {
    if (at >= s_.size()) return {};
    const auto b = static_cast<unsigned char>(s_[at]);
    if (b == '\r') return {'\n', at + 1 < s_.size() && s_[at + 1] == '\n' ? 2u : 1u};
    if (b == '\f') return {'\n', 1};
    if (b == 0) return {kReplacement, 1};
    if (b < 0x80) return {b, 1};
    text::DecodedCodePoint d = text::DecodeUtf8(s_, at);
    return {d.code_point, d.length};
  }
  // The code point `n` positions ahead (0 = next), without consuming.
  char32_t Peek(int n = 0) const {
    size_t at = pos_;
    CodePoint c = At(at);
    for (int i = 0; i < n && c.len != 0; ++i) {
      at += c.len;
      c = At(at);
    }
    return c.cp;
  }
  char32_t Next() {
    const CodePoint c = At(pos_);
    pos_ += c.len;
    return c.cp;
  }
  // Appends the next code point to `out` as it appears in the input, or as
  // U+FFFD / LF when preprocessing replaced it.
  void MoveInto(std::string& out) {
    const CodePoint c = At(pos_);
    if (c.cp == kEofCp) return;
    if (c.cp == kReplacement || c.cp == '\n') {
      text::AppendUtf8(out, c.cp);
    } else {
      out.append(s_.substr(pos_, c.len));
    }
    pos_ += c.len;
  }

  void SkipComments() {
    while (pos_ + 1 < s_.size() && s_[pos_] == '/' && s_[pos_ + 1] == '*') {
      const size_t close = s_.find("*/", pos_ + 2);
      pos_ = close == std::string_view::npos ? s_.size() : close + 2;
    }
  }

  bool StartsIdentifier(char32_t a, char32_t b, char32_t c) const {
    if (a == '-') return IsIdentStart(b) || b == '-' || IsValidEscape(b, c);
    if (IsIdentStart(a)) return true;
    if (a == '\\') return IsValidEscape(a, b);
    return false;
  }
  bool StartsIdentifierHere() const { return StartsIdentifier(Peek(0), Peek(1), Peek(2)); }

  bool StartsNumber(char32_t a, char32_t b, char32_t c) const {
    if (a == '+' || a == '-') return IsDigit(b) || (b == '.' && IsDigit(c));
    if (a == '.') return IsDigit(b);
    return IsDigit(a);
  }

  // The backslash has been consumed already.
  char32_t ConsumeEscape() {
    const char32_t c = Peek();
    if (c == kEofCp) return kReplacement;
    if (IsHexDigit(c)) {
      char32_t value = 0;
      for (int i = 0; i < 6 && IsHexDigit(Peek()); ++i) value = value * 16 + HexValue(Next());
      if (IsWhitespace(Peek())) Next();
      if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return kReplacement;
      return value;
    }
    return Next();
  }

  std::string ConsumeIdentSequence() {
    std::string out;
    for (;;) {
      const char32_t c = Peek();
      if (IsIdentChar(c)) {
        MoveInto(out);
      } else if (IsValidEscape(c, Peek(1))) {
        Next();
        text::AppendUtf8(out, ConsumeEscape());
      } else {
        return out;
      }
    }
  }

  void ConsumeToken(Token& t) {
    const char32_t c = Peek();
    if (c == kEofCp) {
      t.type = TokenType::kEof;
      return;
    }
    if (IsWhitespace(c)) {
      while (IsWhitespace(Peek())) Next();
      t.type = TokenType::kWhitespace;
      return;
    }
    switch (c) {
      case '"':
      case '\'':
        ConsumeString(t);
        return;
      case '#':
        if (IsIdentChar(Peek(1)) || IsValidEscape(Peek(1), Peek(2))) {
          Next();
          t.type = TokenType::kHash;
          t.is_id_hash = StartsIdentifierHere();
          t.value = ConsumeIdentSequence();
          return;
        }
        break;
      case '(': Single(t, TokenType::kOpenParen); return;
      case ')': Single(t, TokenType::kCloseParen); return;
      case '[': Single(t, TokenType::kOpenSquare); return;
      case ']': Single(t, TokenType::kCloseSquare); return;
      case '{': Single(t, TokenType::kOpenCurly); return;
      case '}': Single(t, TokenType::kCloseCurly); return;
      case ',': Single(t, TokenType::kComma); return;
      case ':': Single(t, TokenType::kColon); return;
      case ';': Single(t, TokenType::kSemicolon); return;
      case '+':
      case '.':
        if (StartsNumber(c, Peek(1), Peek(2))) {
          ConsumeNumeric(t);
          return;
        }
        break;
      case '-':
        if (StartsNumber(c, Peek(1), Peek(2))) {
          ConsumeNumeric(t);
          return;
        }
        if (Peek(1) == '-' && Peek(2) == '>') {
          pos_ += 3;
          t.type = TokenType::kCdc;
          return;
        }
        if (StartsIdentifierHere()) {
          ConsumeIdentLike(t);
          return;
        }
        break;
      case '<':
        if (Peek(1) == '!' && Peek(2) == '-' && Peek(3) == '-') {
          pos_ += 4;
          t.type = TokenType::kCdo;
          return;
        }
        break;
      case '@':
        if (StartsIdentifier(Peek(1), Peek(2), Peek(3))) {
          Next();
          t.type = TokenType::kAtKeyword;
          t.value = ConsumeIdentSequence();
          return;
        }
        break;
      case '\\':
        if (IsValidEscape(c, Peek(1))) {
          ConsumeIdentLike(t);
          return;
        }
        break;
      case '~': if (MatchOperator(t, TokenType::kIncludeMatch)) return; break;
      case '^': if (MatchOperator(t, TokenType::kPrefixMatch)) return; break;
      case '$': if (MatchOperator(t, TokenType::kSuffixMatch)) return; break;
      case '*': if (MatchOperator(t, TokenType::kSubstringMatch)) return; break;
      case '|':
        if (MatchOperator(t, TokenType::kDashMatch)) return;
        if (Peek(1) == '|') {
          pos_ += 2;
          t.type = TokenType::kColumn;
          return;
        }
        break;
      case 'u':
      case 'U':
        if (Peek(1) == '+' && (IsHexDigit(Peek(2)) || Peek(2) == '?')) {
          ConsumeUnicodeRange(t);
          return;
        }
        break;
      default:
        break;
    }
    if (IsDigit(c)) {
      ConsumeNumeric(t);
      return;
    }
    if (IsIdentStart(c)) {
      ConsumeIdentLike(t);
      return;
    }
    t.type = TokenType::kDelim;
    MoveInto(t.value);
  }

  void Single(Token& t, TokenType type) {
    ++pos_;
    t.type = type;
  }

  bool MatchOperator(Token& t, TokenType type) {
    if (Peek(1) != '=') return false;
    pos_ += 2;
    t.type = type;
    return true;
  }

  void ConsumeString(Token& t) {
    const char32_t quote = Next();
    t.type = TokenType::kString;
    for (;;) {
      const char32_t c = Peek();
      if (c == quote) {
        Next();
        return;
      }
      if (c == kEofCp) return;  // unterminated at EOF still counts as a string
      if (IsNewline(c)) {
        // Left for the next token, as a browser does.
        t.type = TokenType::kBadString;
        t.value.clear();
        return;
      }
      if (c == '\\') {
        Next();
        const char32_t after = Peek();
        if (after == kEofCp) continue;
        if (IsNewline(after)) {
          Next();  // an escaped newline continues the string
          continue;
        }
        text::AppendUtf8(t.value, ConsumeEscape());
        continue;
      }
      MoveInto(t.value);
    }
  }

  void ConsumeNumber(Token& t) {
    const size_t start = pos_;
    t.is_integer = true;
    if (Peek() == '+' || Peek() == '-') Next();
    while (IsDigit(Peek())) Next();
    if (Peek() == '.' && IsDigit(Peek(1))) {
      t.is_integer = false;
      Next();
      while (IsDigit(Peek())) Next();
    }
    const char32_t e = Peek();
    if ((e == 'e' || e == 'E') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
      t.is_integer = false;
      Next();
      if (Peek() == '+' || Peek() == '-') Next();
      while (IsDigit(Peek())) Next();
    }
    t.value = std::string(s_.substr(start, pos_ - start));
    t.numeric = NumberValue(t.value);
  }

  static double NumberValue(std::string_view text) {
    // from_chars takes no leading '+' and ignores the locale.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Tiny magnitudes underflow to zero; huge ones are kept as the largest double.
      const bool negative = !text.empty() && text.front() == '-';
      const size_t e = text.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
      const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::max();
      value = negative ? -magnitude : magnitude;
    }
    (void)ptr;
    return value;
  }

  void ConsumeNumeric(Token& t) {
    ConsumeNumber(t);
    if (StartsIdentifierHere()) {
      t.type = TokenType::kDimension;
      t.unit = ConsumeIdentSequence();
    } else if (Peek() == '%') {
      Next();
      t.type = TokenType::kPercentage;
    } else {
      t.type = TokenType::kNumber;
    }
  }

  void ConsumeUnicodeRange(Token& t) {
    pos_ += 2;  // "u+"
    t.type = TokenType::kUnicodeRange;
    unsigned start = 0, end = 0;
    int length = 0;
    while (length < 6 && IsHexDigit(Peek())) {
      start = start * 16 + HexValue(Next());
      ++length;
    }
    end = start;
    bool wildcard = false;
    while (length < 6 && Peek() == '?') {
      Next();
      start *= 16;
      end = end * 16 + 15;
      ++length;
      wildcard = true;
    }
    if (!wildcard && Peek() == '-' && IsHexDigit(Peek(1))) {
      Next();
      end = 0;
      for (int i = 0; i < 6 && IsHexDigit(Peek()); ++i) end = end * 16 + HexValue(Next());
    }
    t.range_start = start;
    t.range_end = end;
  }

  void ConsumeIdentLike(Token& t) {
    t.value = ConsumeIdentSequence();
    if (Peek() != '(') {
      t.type = TokenType::kIdent;
      return;
    }
    Next();
    t.type = TokenType::kFunction;
    if (!text::EqualsIgnoringCase(t.value, "url")) return;
    // A quoted url( is a function holding a string; the last whitespace
    // before the quote is left to become a whitespace token.
    while (IsWhitespace(Peek()) && IsWhitespace(Peek(1))) Next();
    const char32_t a = Peek();
    const char32_t b = Peek(1);
    if (a == '"' || a == '\'' || (IsWhitespace(a) && (b == '"' || b == '\''))) return;
    ConsumeUrl(t);
  }

  // "url(" has been consumed.
  void ConsumeUrl(Token& t) {
    t.type = TokenType::kUrl;
    t.value.clear();
    while (IsWhitespace(Peek())) Next();
    for (;;) {
      const char32_t c = Peek();
      if (c == ')') {
        Next();
        return;
      }
      if (c == kEofCp) return;
      if (IsWhitespace(c)) {
        while (IsWhitespace(Peek())) Next();
        if (Peek() == ')') {
          Next();
          return;
        }
        if (Peek() == kEofCp) return;
        return BadUrl(t);
      }
      if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) return BadUrl(t);
      if (c == '\\') {
        if (!IsValidEscape(c, Peek(1))) return BadUrl(t);
        Next();
        text::AppendUtf8(t.value, ConsumeEscape());
        continue;
      }
      MoveInto(t.value);
    }
  }

  void BadUrl(Token& t) {
    t.type = TokenType::kBadUrl;
    t.value.clear();
    for (;;) {
      const char32_t c = Peek();
      if (c == kEofCp) return;
      if (c == ')') {
        Next();
        return;
      }
      if (IsValidEscape(c, Peek(1))) {
        Next();
        ConsumeEscape();
      } else {
        Next();
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view css) { return Tokenizer(css).Run(); }

struct TokenStream::Impl : Tokenizer {
  using Tokenizer::Tokenizer;
};

TokenStream::TokenStream(std::string_view css) : impl_(std::make_unique<Impl>(css)) {}
TokenStream::~TokenStream() = default;
Token TokenStream::Next() { return impl_->NextToken(); }

}  // namespace webcrate::css
