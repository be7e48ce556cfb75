// A tokenizer for CSS Syntax Level 3 (https://www.w3.org/TR/css-syntax-3/),
// working on the stylesheet's bytes as they arrived (never transcoded), so
// every token knows the byte range it came from and can be spliced in place.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace webcrate::css {

enum class TokenType {
  kIdent, kFunction, kAtKeyword, kHash, kString, kBadString, kUrl, kBadUrl,
  kDelim, kNumber, kPercentage, kDimension, kUnicodeRange, kWhitespace,
  kCdo, kCdc, kColon, kSemicolon, kComma,
  kOpenSquare, kCloseSquare, kOpenParen, kCloseParen, kOpenCurly, kCloseCurly,
  kIncludeMatch, kDashMatch, kPrefixMatch, kSuffixMatch, kSubstringMatch, kColumn,
  kEof,
};

struct Token {
  TokenType type = TokenType::kEof;
  // Byte range [begin, end) of the token in the input.
  size_t begin = 0;
  size_t end = 0;
  // The token's value with escapes resolved: ident/function/at-keyword/hash
  // name, string contents, url contents, delim character, number text.
  std::string value;
  // kHash: true when the name would be a valid identifier ("id" type).
  bool is_id_hash = false;
  // kNumber/kPercentage/kDimension: true for integer type; numeric value;
  // kDimension: unit in `unit`.
  bool is_integer = false;
  double numeric = 0;
  std::string unit;
  // kUnicodeRange
  unsigned range_start = 0, range_end = 0;
};

// Tokenizes the whole input. The last token is always kEof. Comments produce
// no token. NUL bytes and invalid UTF-8 are handled (replaced by U+FFFD in
// values) without failing.
std::vector<Token> Tokenize(std::string_view css);

// The same tokens one at a time, so a large stylesheet is never held as a
// token list. After the end, Next() keeps returning kEof.
class TokenStream {
 public:
  explicit TokenStream(std::string_view css);
  ~TokenStream();
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  Token Next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace webcrate::css
