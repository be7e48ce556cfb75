/*
 * Checks Tokenize in two ways: against conformance vectors stored as JSON, and against
 * hand-written, random and oversized byte strings. The vectors describe nested component values,
 * so RunVectorFile tokenizes an input, has ComponentBuilder or ParseStylesheet turn the flat
 * tokens into JsonValue trees, and compares these with SameJson, printing mismatches through
 * ToText. The builder walks the token list with a single cursor and relies on a final kEof token
 * to stop. It also slices the source by token offsets, so the text and the tokens handed to it
 * must belong together. The other tests look at tokens directly, down to the ordering rules in
 * ExpectWellFormed.
 */
#include "capture/css/CssTokenizer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "JsonReader.h"

namespace webcrate::css {
namespace {

using testing::JsonValue;

JsonValue Str(std::string s) {
  JsonValue v;
  v.type = JsonValue::Type::kString;
  v.string = std::move(s);
  return v;
}
JsonValue Num(double d) {
  JsonValue v;
  v.type = JsonValue::Type::kNumber;
  v.number = d;
  return v;
}
JsonValue Arr(std::vector<JsonValue> items) {
  JsonValue v;
  v.type = JsonValue::Type::kArray;
  v.array = std::move(items);
  return v;
}
// The vectors mark a parse error as a two-item array, such as ["error", "bad-url"], in the place
// where the value would stand.
JsonValue Error(const char* what) { return Arr({Str("error"), Str(what)}); }

// Renders a value for failure messages. Objects are abbreviated, so the text is for reading and
// not for comparing.
std::string ToText(const JsonValue& v) {
  switch (v.type) {
    case JsonValue::Type::kNull: return "null";
    case JsonValue::Type::kBool: return v.boolean ? "true" : "false";
    case JsonValue::Type::kNumber: {
      std::ostringstream out;
      // Default stream precision keeps six significant digits, so numbers that differ further down
      // print alike even when SameJson rejects them.
      out << v.number;
      return out.str();
    }
    case JsonValue::Type::kString: {
      std::string out = "\"";
      // Unsigned, because with a signed char the bytes of multi-byte UTF-8 would be negative, pass
      // the c < 0x20 test and be escaped as control characters.
      for (unsigned char c : v.string) {
        if (c < 0x20 || c == '"' || c == '\\') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
      }
      return out + "\"";
    }
    case JsonValue::Type::kArray: {
      std::string out = "[";
      for (size_t i = 0; i < v.array.size(); ++i) out += (i ? ", " : "") + ToText(v.array[i]);
      return out + "]";
    }
    case JsonValue::Type::kObject: return "{...}";
  }
  return "?";
}

bool SameJson(const JsonValue& a, const JsonValue& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case JsonValue::Type::kNull: return true;
    case JsonValue::Type::kBool: return a.boolean == b.boolean;
    case JsonValue::Type::kNumber:
      // The tolerance is relative above 1 and absolute below it: a wanted 1000 allows a difference
      // of 1e-6, a wanted 0.5 allows 1e-9.
      return std::fabs(a.number - b.number) <= 1e-9 * std::max(1.0, std::fabs(b.number));
    case JsonValue::Type::kString: return a.string == b.string;
    case JsonValue::Type::kArray:
      if (a.array.size() != b.array.size()) return false;
      for (size_t i = 0; i < a.array.size(); ++i)
        if (!SameJson(a.array[i], b.array[i])) return false;
      return true;
    // Objects compare unequal even to themselves; the trees built here consist of arrays, strings,
    // numbers and null.
    case JsonValue::Type::kObject: return false;
  }
  return false;
}

// Whether a string or url token ran into the end of the input instead of
// being closed: scan its raw text, stepping over escapes, for the terminator.
bool ClosedBefore(std::string_view raw, char open, char close) {
  // Returns true when the first unescaped terminator is the last byte of the raw text; callers add
  // the EOF error on false. The flag lets open and close be the same quote: in 'a' the first quote
  // opens and the second closes. For 'a\' the escape swallows the final quote, the loop runs out
  // and the result is false.
  bool opened = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\') {
      ++i;
    } else if (!opened && raw[i] == open) {
      opened = true;
    } else if (opened && raw[i] == close) {
      return i + 1 == raw.size();
    }
  }
  return false;
}

// Builds the component-value tree the vectors describe from our flat token
// list, the way CSS Syntax Level 3 "consume a component value" nests blocks.
class ComponentBuilder {
 public:
  // Keeps a view and a reference, no copies, so the text and the token vector must both outlive
  // the builder.
  ComponentBuilder(std::string_view css, const std::vector<Token>& tokens) : css_(css), t_(tokens) {}

  // Indexes without a bounds check. The cursor stays in range because the list ends in kEof and
  // callers test AtEnd before they skip or consume.
  bool AtEnd() const { return t_[i_].type == TokenType::kEof; }
  const Token& Current() const { return t_[i_]; }
  void Skip() { ++i_; }

  std::vector<JsonValue> ListToEnd() {
    std::vector<JsonValue> out;
    while (!AtEnd()) ConsumeComponent(out);
    return out;
  }

  // Appends one component value (two for a token that hit EOF) to `out`.
  void ConsumeComponent(std::vector<JsonValue>& out) {
    // The cursor moves past the token before the switch, so a block or function starts collecting
    // at its first inner token. Nesting is by recursion through AppendUntil: f(a[b]) becomes
    // ["function", "f", ["ident", "a"], ["[]", ["ident", "b"]]].
    const Token& tok = t_[i_++];
    switch (tok.type) {
      case TokenType::kOpenCurly: out.push_back(Block("{}", TokenType::kCloseCurly)); return;
      case TokenType::kOpenSquare: out.push_back(Block("[]", TokenType::kCloseSquare)); return;
      case TokenType::kOpenParen: out.push_back(Block("()", TokenType::kCloseParen)); return;
      case TokenType::kFunction: {
        JsonValue f = Arr({Str("function"), Str(tok.value)});
        AppendUntil(f.array, TokenType::kCloseParen);
        out.push_back(std::move(f));
        return;
      }
      default: Preserved(tok, out);
    }
  }

  // For callers that have already skipped the opening token. The items come back without the "{}"
  // label that Block puts in front, since a rule stores its block as a bare list.
  std::vector<JsonValue> BlockContents(TokenType close) {
    std::vector<JsonValue> items;
    AppendUntil(items, close);
    return items;
  }

 private:
  JsonValue Block(const char* name, TokenType close) {
    JsonValue b = Arr({Str(name)});
    AppendUntil(b.array, close);
    return b;
  }

  void AppendUntil(std::vector<JsonValue>& items, TokenType close) {
    // Nested blocks are swallowed whole by ConsumeComponent, so a matching closer seen here
    // belongs to this level. It is consumed but not added. A closer of another kind, such as ]
    // inside (, becomes an error item and the block goes on. Reaching EOF ends the block with no
    // error item.
    while (!AtEnd()) {
      if (t_[i_].type == close) {
        ++i_;
        return;
      }
      ConsumeComponent(items);
    }
  }

  void Preserved(const Token& tok, std::vector<JsonValue>& out) const {
    // The source slice, needed because the decoded value no longer shows whether the closing quote
    // or parenthesis was there.
    const std::string_view raw = css_.substr(tok.begin, tok.end - tok.begin);
    const char* type = tok.is_integer ? "integer" : "number";
    switch (tok.type) {
      case TokenType::kIdent: out.push_back(Arr({Str("ident"), Str(tok.value)})); return;
      case TokenType::kAtKeyword: out.push_back(Arr({Str("at-keyword"), Str(tok.value)})); return;
      case TokenType::kHash:
        out.push_back(Arr({Str("hash"), Str(tok.value), Str(tok.is_id_hash ? "id" : "unrestricted")}));
        return;
      case TokenType::kString:
        out.push_back(Arr({Str("string"), Str(tok.value)}));
        // The value is kept and the error follows as a second item: 'a without its closing quote
        // gives ["string", "a"], ["error", "eof-in-string"].
        if (!ClosedBefore(raw, raw[0], raw[0])) out.push_back(Error("eof-in-string"));
        return;
      case TokenType::kUrl:
        out.push_back(Arr({Str("url"), Str(tok.value)}));
        if (!ClosedBefore(raw, '(', ')')) out.push_back(Error("eof-in-url"));
        return;
      case TokenType::kBadString: out.push_back(Error("bad-string")); return;
      case TokenType::kBadUrl: out.push_back(Error("bad-url")); return;
      case TokenType::kDelim: out.push_back(Str(tok.value)); return;
      case TokenType::kNumber:
        out.push_back(Arr({Str("number"), Str(tok.value), Num(tok.numeric), Str(type)}));
        return;
      case TokenType::kPercentage:
        out.push_back(Arr({Str("percentage"), Str(tok.value), Num(tok.numeric), Str(type)}));
        return;
      case TokenType::kDimension:
        out.push_back(Arr({Str("dimension"), Str(tok.value), Num(tok.numeric), Str(type), Str(tok.unit)}));
        return;
      case TokenType::kUnicodeRange:
        out.push_back(Arr({Str("unicode-range"), Num(tok.range_start), Num(tok.range_end)}));
        return;
      // A whitespace token is written as one space, whatever characters it covered.
      case TokenType::kWhitespace: out.push_back(Str(" ")); return;
      case TokenType::kCdo: out.push_back(Str("<!--")); return;
      case TokenType::kCdc: out.push_back(Str("-->")); return;
      case TokenType::kColon: out.push_back(Str(":")); return;
      case TokenType::kSemicolon: out.push_back(Str(";")); return;
      case TokenType::kComma: out.push_back(Str(",")); return;
      case TokenType::kIncludeMatch: out.push_back(Str("~=")); return;
      case TokenType::kDashMatch: out.push_back(Str("|=")); return;
      case TokenType::kPrefixMatch: out.push_back(Str("^=")); return;
      case TokenType::kSuffixMatch: out.push_back(Str("$=")); return;
      case TokenType::kSubstringMatch: out.push_back(Str("*=")); return;
      case TokenType::kColumn: out.push_back(Str("||")); return;
      // Closers arrive here when no enclosing block was waiting for them, because AppendUntil eats
      // the matching ones.
      case TokenType::kCloseParen: out.push_back(Error(")")); return;
      case TokenType::kCloseSquare: out.push_back(Error("]")); return;
      case TokenType::kCloseCurly: out.push_back(Error("}")); return;
      default: out.push_back(Error("unexpected token")); return;
    }
  }

  std::string_view css_;
  const std::vector<Token>& t_;
  size_t i_ = 0;
};

// "Parse a stylesheet" on top of the builder: the rule list the vectors use.
std::vector<JsonValue> ParseStylesheet(std::string_view css, const std::vector<Token>& tokens) {
  // Sorts top-level tokens into at-rules, qualified rules and errors. For example a{b} yields
  // ["qualified rule", [["ident", "a"]], [["ident", "b"]]]. Block contents stay component values
  // and are not parsed into declarations.
  ComponentBuilder b(css, tokens);
  std::vector<JsonValue> rules;
  while (!b.AtEnd()) {
    const TokenType type = b.Current().type;
    // Dropped between rules only; once a prelude has begun, these tokens go through
    // ConsumeComponent and are kept.
    if (type == TokenType::kWhitespace || type == TokenType::kCdo || type == TokenType::kCdc) {
      b.Skip();
      continue;
    }
    std::vector<JsonValue> prelude;
    if (type == TokenType::kAtKeyword) {
      const std::string name = b.Current().value;
      b.Skip();
      JsonValue block;  // null unless a {} block ends the rule
      // A semicolon or { inside parentheses or square brackets does not end the rule, because
      // ConsumeComponent takes the whole bracketed group in one step.
      while (!b.AtEnd()) {
        if (b.Current().type == TokenType::kSemicolon) {
          b.Skip();
          break;
        }
        if (b.Current().type == TokenType::kOpenCurly) {
          b.Skip();
          block = Arr(b.BlockContents(TokenType::kCloseCurly));
          break;
        }
        b.ConsumeComponent(prelude);
      }
      // Pushed even when EOF cut the prelude short; the block is then null, just as after a
      // semicolon.
      rules.push_back(Arr({Str("at-rule"), Str(name), Arr(std::move(prelude)), block}));
      continue;
    }
    bool has_block = false;
    // Unlike in an at-rule, a semicolon is ordinary prelude content here, so the rule runs on to a
    // { or to EOF.
    while (!b.AtEnd() && !has_block) {
      if (b.Current().type == TokenType::kOpenCurly) {
        b.Skip();
        rules.push_back(Arr({Str("qualified rule"), Arr(std::move(prelude)), Arr(b.BlockContents(TokenType::kCloseCurly))}));
        has_block = true;
      } else {
        b.ConsumeComponent(prelude);
      }
    }
    // EOF came before a block: the collected prelude is discarded and one error stands for the
    // rule.
    if (!has_block) rules.push_back(Error("invalid"));
  }
  return rules;
}

struct VectorStats {
  int passed = 0;
  int failed = 0;
};

// Runs a vector file whose top level is a flat array alternating input and expected result, so
// items 0 and 1 are case 0, items 2 and 3 case 1. The produce callback turns the input and its
// tokens into the list to compare.
template <typename Produce>
VectorStats RunVectorFile(const std::string& name, Produce produce) {
  const JsonValue cases = testing::ReadJsonFile(std::string(WEBCRATE_TESTDATA) + "/css/" + name);
  VectorStats stats;
  // EXPECT instead of ASSERT, since gtest's fatal assertions need a function returning void.
  EXPECT_TRUE(cases.IsArray());
  EXPECT_EQ(cases.array.size() % 2, 0u);
  for (size_t i = 0; i + 1 < cases.array.size(); i += 2) {
    const std::string& input = cases.array[i].string;
    const JsonValue got = Arr(produce(input, Tokenize(input)));
    const JsonValue& want = cases.array[i + 1];
    if (SameJson(got, want)) {
      ++stats.passed;
    } else {
      ++stats.failed;
      // A non-fatal failure, so the remaining cases still run and are reported.
      ADD_FAILURE() << name << " case " << i / 2 << " input " << ToText(Str(input)) << "\n want "
                    << ToText(want) << "\n  got " << ToText(got);
    }
  }
  std::cout << name << ": " << stats.passed << " passed, " << stats.failed << " failed\n";
  return stats;
}

TEST(CssTokenizerVectors, ComponentValueList) {
  const VectorStats stats = RunVectorFile("component_value_list.json", [](std::string_view css, const std::vector<Token>& tokens) {
    return ComponentBuilder(css, tokens).ListToEnd();
  });
  // Pins the number of passing cases; an empty or shortened vector file would otherwise succeed
  // with nothing compared.
  EXPECT_EQ(stats.passed, 50);
}

TEST(CssTokenizerVectors, Stylesheet) {
  const VectorStats stats = RunVectorFile("stylesheet.json", ParseStylesheet);
  EXPECT_EQ(stats.passed, 16);
}

// ---------------------------------------------------------------------------
// Cases the vectors do not pin down: byte offsets, CR/FF newlines, NUL and
// invalid UTF-8, which the vectors (being JSON text) cannot express.

struct TokenCase {
  // Also becomes the gtest parameter name, so it must be unique and made of letters and digits.
  const char* name;
  // A std::string because some inputs hold a NUL; those rows give the length explicitly, as a
  // plain literal would be cut there.
  std::string input;
  TokenType type;  // of the first token
  // Decoded UTF-8, where EF BF BD is the replacement character. A hex escape in a literal takes as
  // many hex digits as follow, which is why one row splits its literal before "b".
  std::string value;
  size_t end;  // byte end of the first token
};

// Shown by --gtest_list_tests and in failures instead of the bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class FirstToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(FirstToken, TypeValueAndEnd) {
  const TokenCase& c = GetParam();
  const std::vector<Token> tokens = Tokenize(c.input);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens[0].type, c.type);
  EXPECT_EQ(tokens[0].value, c.value);
  EXPECT_EQ(tokens[0].end, c.end);
}

// Some ends are easy to misjudge. HexEscapeEatsCrLf: \41 is A and the CR LF after it counts as one
// terminator, so 3 + 2 + 1 = 6 bytes. CrEndsString stops at 2, before the newline.
// QuotedUrlIsFunction has two spaces, and the first belongs to the function token, so it ends at 5
// and not 4. TruncatedSequence gives one replacement character for two bytes, EncodedSurrogate one
// for each of its three.
INSTANTIATE_TEST_SUITE_P(
    Tokens, FirstToken,
    ::testing::Values(
        TokenCase{"CrLfEscapedInString", "'a\\\r\nb'", TokenType::kString, "ab", 7},
        TokenCase{"CrEndsString", "'a\rb'", TokenType::kBadString, "", 2},
        TokenCase{"FormFeedEndsString", "\"a\fb\"", TokenType::kBadString, "", 2},
        TokenCase{"HexEscapeEatsCrLf", "\\41\r\nB", TokenType::kIdent, "AB", 6},
        TokenCase{"NulInIdent", std::string("a\0b", 3), TokenType::kIdent, "a\xEF\xBF\xBD" "b", 3},
        TokenCase{"NulInString", std::string("'\0'", 3), TokenType::kString, "\xEF\xBF\xBD", 3},
        TokenCase{"NulInUrl", std::string("url(\0)", 6), TokenType::kUrl, "\xEF\xBF\xBD", 6},
        TokenCase{"InvalidLeadByte", "\xFFx", TokenType::kIdent, "\xEF\xBF\xBDx", 2},
        TokenCase{"TruncatedSequence", "\xE2\x82", TokenType::kIdent, "\xEF\xBF\xBD", 2},
        TokenCase{"EncodedSurrogate", "\xED\xA0\x80", TokenType::kIdent, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
        TokenCase{"ValidMultibyte", "\xE2\x82\xAC", TokenType::kIdent, "\xE2\x82\xAC", 3},
        TokenCase{"EscapeOfSurrogate", "\\d800", TokenType::kIdent, "\xEF\xBF\xBD", 5},
        TokenCase{"EscapeBeyondUnicode", "\\110000", TokenType::kIdent, "\xEF\xBF\xBD", 7},
        TokenCase{"EscapeAtEofInUrl", "url(a\\", TokenType::kUrl, "a\xEF\xBF\xBD", 6},
        TokenCase{"EscapeAtEofInString", "'a\\", TokenType::kString, "a", 3},
        TokenCase{"EscapedNewlineIsDelim", "\\\n", TokenType::kDelim, "\\", 1},
        TokenCase{"QuotedUrlIsFunction", "url(  'x')", TokenType::kFunction, "url", 5},
        TokenCase{"EscapedUrlName", "\\75rl(x)", TokenType::kUrl, "x", 8},
        TokenCase{"BadUrlSkipsEscapedParen", "url(a b\\)c) d", TokenType::kBadUrl, "", 11},
        TokenCase{"CommentBeforeToken", "/* x */a", TokenType::kIdent, "a", 8},
        TokenCase{"UnclosedComment", "/* x ", TokenType::kEof, "", 5}),
    [](const ::testing::TestParamInfo<TokenCase>& param) { return param.param.name; });

TEST(CssTokenizer, OffsetsSpanTheSourceOfEachToken) {
  const std::string css = "a{b:url( x.png )/**/\"q\\\"\"}";
  const std::vector<Token> tokens = Tokenize(css);
  std::vector<std::string> raw;
  // Comparing slices checks begin and end together. The comment yields no token, just a gap
  // between the url and the string, and the final empty slice is kEof.
  for (const Token& t : tokens) raw.push_back(css.substr(t.begin, t.end - t.begin));
  const std::vector<std::string> want = {"a", "{", "b", ":", "url( x.png )", "\"q\\\"\"", "}", ""};
  EXPECT_EQ(raw, want);
  EXPECT_EQ(tokens[4].value, "x.png");
  EXPECT_EQ(tokens[5].value, "q\"");
  EXPECT_EQ(tokens.back().type, TokenType::kEof);
}

TEST(CssTokenizer, HugeExponentsStayFinite) {
  // The whitespace between the numbers takes indices 1 and 3, so the numbers sit at 0, 2 and 4.
  const std::vector<Token> tokens = Tokenize("1e999999 -1e999999 1e-999999");
  ASSERT_EQ(tokens[0].type, TokenType::kNumber);
  EXPECT_GT(tokens[0].numeric, 1e300);
  EXPECT_LT(tokens[2].numeric, -1e300);
  EXPECT_EQ(tokens[4].numeric, 0.0);
}

// Token ranges must be ordered, non-overlapping and inside the input, with a
// final EOF at the end, for whatever bytes arrive.
void ExpectWellFormed(const std::string& css) {
  const std::vector<Token> tokens = Tokenize(css);
  ASSERT_FALSE(tokens.empty());
  size_t prev_end = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // Less-or-equal, not equal: comments leave gaps between tokens.
    ASSERT_LE(prev_end, t.begin);
    ASSERT_LE(t.begin, t.end);
    ASSERT_LE(t.end, css.size());
    // The last token may be empty, since EOF covers no bytes. An empty token earlier would mean
    // the tokenizer emitted something without advancing.
    if (i + 1 < tokens.size()) {
      ASSERT_LT(t.begin, t.end) << "empty token " << i;
    }
    prev_end = t.end;
  }
  EXPECT_EQ(tokens.back().type, TokenType::kEof);
  // Catches a tokenizer that stops early and leaves input unread.
  EXPECT_EQ(tokens.back().end, css.size());
}

TEST(CssTokenizer, RandomBytesTokenizeCleanly) {
  // A fixed seed, with the raw engine output reduced by modulo, gives the same inputs on every
  // platform; the results of the standard distributions vary between libraries.
  std::mt19937 rng(12345);
  const std::string alphabet = "url(\"')\\ \n\r\f\t/*-+.e0123456789aZ#@<!->{}[];:,~|^$?%uU";
  for (int round = 0; round < 2000; ++round) {
    std::string css;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      // About one byte in four is arbitrary, which brings in NUL and broken UTF-8. The rest come
      // from characters that start, escape or end tokens, so that real constructs form often.
      // Lengths run from 0 to 39.
      css += rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    SCOPED_TRACE(css);
    ExpectWellFormed(css);
  }
}

// Long runs of a single construct, mostly left unclosed. They go to the tokenizer alone;
// ComponentBuilder would recurse once for each of the 200000 open parentheses.
TEST(CssTokenizer, PathologicalInputsTokenizeCleanly) {
  const std::vector<std::string> inputs = {
      std::string(200000, '('),
      std::string(200000, '\\'),
      "url(" + std::string(200000, ' '),
      "url(a " + std::string(200000, '\\'),
      "'" + std::string(200000, 'x'),
      std::string(100000, '/') + std::string(100000, '*'),
      [] {
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "/**/";
        return s;
      }(),
      std::string("u+") + std::string(100000, '?'),
      std::string("1") + std::string(200000, '0') + "e",
  };
  for (const std::string& css : inputs) ExpectWellFormed(css);
}

}  // namespace
}  // namespace webcrate::css
