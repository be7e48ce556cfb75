// html5lib's tokenizer tests (tests/testdata/html5lib/SOURCES.md): every
// case in each initial state it names, read whole and read as it would
// arrive from the network, a byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JsonReader.h"
#include "capture/html/Tokenizer.h"
#include "capture/text/Utf8.h"

namespace webcrate::html {
namespace {

using testing::JsonValue;

// "\uXXXX" escapes in a doubleEscaped case, decoded (a lone surrogate as
// U+FFFD, as the text reaching the tokenizer would have it).
std::string Unescape(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    if (in.compare(i, 2, "\\u") == 0 && i + 6 <= in.size()) {
      char32_t unit = static_cast<char32_t>(std::stoul(in.substr(i + 2, 4), nullptr, 16));
      i += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF && in.compare(i, 2, "\\u") == 0 && i + 6 <= in.size()) {
        char32_t low = static_cast<char32_t>(std::stoul(in.substr(i + 2, 4), nullptr, 16));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // A high and a low surrogate form one code point: D83D and DE00 give 0x10000 + (0x3D <<
          // 10) + 0x200 = 0x1F600.
          text::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 6;
          continue;
        }
      }
      // Only the first escape has been consumed here, so a high surrogate followed by some other
      // escape becomes U+FFFD and that other escape is decoded on the next round.
      text::AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? text::kReplacementCharacter : unit);
    } else {
      out += in[i++];
    }
  }
  return out;
}

// Tokens written one per string, adjacent characters merged, the way the
// expected output is compared.
class Transcript {
 public:
  // Text may arrive in several tokens, more so when the input comes a byte at a time. Appending to
  // a preceding "Character|" entry makes "a" then "b" read "Character|ab", so how the text was
  // split does not affect the comparison. Any other token in between starts a new entry.
  void Characters(std::string_view text) {
    if (!tokens_.empty() && tokens_.back().starts_with("Character|")) {
      tokens_.back() += text;
    } else {
      tokens_.push_back("Character|" + std::string(text));
    }
  }
  void Add(std::string token) { tokens_.push_back(std::move(token)); }
  const std::vector<std::string>& tokens() const { return tokens_; }

 private:
  std::vector<std::string> tokens_;
};

// Sorting a copy by name makes the result independent of the order in which the JSON object or the
// tokenizer lists attributes: b=1, a=2 gives "|a=2|b=1".
std::string Attributes(std::vector<std::pair<std::string, std::string>> attributes) {
  std::sort(attributes.begin(), attributes.end());
  std::string out;
  for (const auto& [name, value] : attributes) out += "|" + name + "=" + value;
  return out;
}

// Builds the lines that Record must reproduce from the tokenizer's tokens, so a change to the
// format of one has to be made in both.
std::vector<std::string> Expected(const JsonValue& output, bool escaped) {
  auto str = [&](const JsonValue& v) { return escaped ? Unescape(v.string) : v.string; };
  Transcript out;
  for (const JsonValue& token : output.array) {
    const std::string& type = token.array[0].string;
    if (type == "Character") {
      out.Characters(str(token.array[1]));
    } else if (type == "StartTag") {
      std::vector<std::pair<std::string, std::string>> attributes;
      for (const auto& [name, value] : token.array[2].object)
        attributes.emplace_back(escaped ? Unescape(name) : name, str(value));
      // The fourth element is optional; without it the tag is not self-closing.
      bool self_closing = token.array.size() > 3 && token.array[3].boolean;
      out.Add("StartTag|" + str(token.array[1]) + Attributes(attributes) + (self_closing ? "|/" : ""));
    } else if (type == "EndTag") {
      out.Add("EndTag|" + str(token.array[1]));
    } else if (type == "Comment") {
      out.Add("Comment|" + str(token.array[1]));
    } else if (type == "DOCTYPE") {
      std::string line = "DOCTYPE";
      // Elements 1 to 3 are name, public id and system id. A missing one gives "|null" and an
      // empty string just "|", so the two stay distinct.
      for (size_t i = 1; i <= 3; ++i) line += token.array[i].IsString() ? "|" + str(token.array[i]) : "|null";
      // The JSON flag is true for a correct doctype, the opposite sense of force_quirks in Record.
      out.Add(line + (token.array[4].boolean ? "|ok" : "|quirks"));
    }
  }
  return out.tokens();
}

// Appends the token to the transcript; false at the end of the input.
bool Record(const Tokenizer& tokenizer, const Token& token, Transcript& out) {
  std::string buffer;
  // Copies the text out at once, because every call for this token passes the same buffer.
  auto text = [&](Span span, TextKind kind) { return std::string(tokenizer.TextOf(span, kind, buffer)); };
  switch (token.type) {
    case TokenType::kCharacters: out.Characters(text(token.text, token.kind)); break;
    case TokenType::kStartTag: {
      std::vector<std::pair<std::string, std::string>> attributes;
      for (const Attribute& a : token.attributes)
        attributes.emplace_back(text(a.name, TextKind::kName), text(a.value, TextKind::kAttributeValue));
      out.Add("StartTag|" + text(token.text, TextKind::kName) + Attributes(attributes) +
              (token.self_closing ? "|/" : ""));
      break;
    }
    case TokenType::kEndTag: out.Add("EndTag|" + text(token.text, TextKind::kName)); break;
    case TokenType::kComment: out.Add("Comment|" + text(token.text, TextKind::kRaw)); break;
    case TokenType::kDoctype: {
      std::string line = "DOCTYPE";
      line += token.has_name ? "|" + text(token.text, TextKind::kName) : "|null";
      line += token.has_public_id ? "|" + text(token.public_id, TextKind::kRaw) : "|null";
      line += token.has_system_id ? "|" + text(token.system_id, TextKind::kRaw) : "|null";
      out.Add(line + (token.force_quirks ? "|quirks" : "|ok"));
      break;
    }
    case TokenType::kEndOfFile: return false;
    // Tokenize handles this type itself before calling Record, so nothing is written for it.
    case TokenType::kNeedMoreInput: break;
  }
  return true;
}

TokenizerState StateNamed(const std::string& name) {
  if (name == "Data state") return TokenizerState::kData;
  if (name == "RCDATA state") return TokenizerState::kRcdata;
  if (name == "RAWTEXT state") return TokenizerState::kRawtext;
  if (name == "Script data state") return TokenizerState::kScriptData;
  if (name == "PLAINTEXT state") return TokenizerState::kPlaintext;
  if (name == "CDATA section state") return TokenizerState::kCdataSection;
  // The failure is recorded without stopping, and the data state lets the remaining cases run.
  ADD_FAILURE() << "unknown initial state " << name;
  return TokenizerState::kData;
}

// Runs one tokenizer to the end of the input and returns its transcript. With byte_at_a_time it
// starts with an empty prefix and gets one more byte whenever it asks for input.
std::vector<std::string> Tokenize(const std::string& input, TokenizerState state, const std::string& last_start_tag,
                                  bool byte_at_a_time) {
  Transcript out;
  size_t given = byte_at_a_time ? 0 : input.size();
  // The second argument says whether the prefix is already the whole input, which for empty input
  // is true from the start in both modes.
  Tokenizer tokenizer(std::string_view(input).substr(0, given), given == input.size());
  tokenizer.SetState(state);
  // In states such as RCDATA and RAWTEXT, an end tag counts only if its name matches the last
  // start tag. These runs begin mid-document, so that name has to be supplied.
  if (!last_start_tag.empty()) tokenizer.SetLastStartTag(last_start_tag);
  // The cap turns a tokenizer that never reaches the end into a failure instead of a hang.
  // Requests for more input use up steps too; three bytes of input allow 4 * 3 + 16 = 28.
  for (size_t steps = 0; steps < 4 * input.size() + 16; ++steps) {
    const Token& token = tokenizer.Next();
    if (token.type == TokenType::kNeedMoreInput) {
      ++given;
      // Passes a longer prefix of the same string, so the bytes given earlier keep their address
      // and offsets.
      tokenizer.Extend(std::string_view(input).substr(0, given), given == input.size());
      continue;
    }
    if (!Record(tokenizer, token, out)) return out.tokens();
  }
  ADD_FAILURE() << "no end of input";
  return out.tokens();
}

// Counts one case per initial state, so a test naming three states adds three.
struct Tally {
  int cases = 0;
  int passed = 0;
};

Tally RunFile(const std::string& name) {
  JsonValue file = testing::ReadJsonFile(std::string(WEBCRATE_TESTDATA) + "/html5lib/tokenizer/" + name);
  Tally tally;
  for (const JsonValue& test : file["tests"].array) {
    bool escaped = test.Has("doubleEscaped") && test["doubleEscaped"].boolean;
    std::string input = escaped ? Unescape(test["input"].string) : test["input"].string;
    std::vector<std::string> expected = Expected(test["output"], escaped);
    // Used when the test names no states; a list in the test replaces it rather than adding to it.
    std::vector<std::string> states{"Data state"};
    if (const JsonValue* initial = test.Find("initialStates")) {
      states.clear();
      for (const JsonValue& s : initial->array) states.push_back(s.string);
    }
    std::string last_start_tag = test.Has("lastStartTag") ? test["lastStartTag"].string : "";
    for (const std::string& state : states) {
      ++tally.cases;
      std::vector<std::string> whole = Tokenize(input, StateNamed(state), last_start_tag, false);
      std::vector<std::string> pieces = Tokenize(input, StateNamed(state), last_start_tag, true);
      EXPECT_EQ(whole, expected) << name << ": " << test["description"].string << " (" << state << ")";
      EXPECT_EQ(pieces, expected) << name << ", a byte at a time: " << test["description"].string << " (" << state
                                  << ")";
      // Both ways of reading must match for the case to count as passed.
      if (whole == expected && pieces == expected) ++tally.passed;
    }
  }
  return tally;
}

TEST(Html5libTokenizer, PassesEveryCase) {
  const char* files[] = {"test1.test",       "test2.test",         "test3.test",          "test4.test",
                         "contentModelFlags.test", "escapeFlag.test", "domjs.test",  "entities.test",
                         "namedEntities.test", "numericEntities.test", "unicodeChars.test",
                         "unicodeCharsProblematic.test", "pendingSpecChanges.test"};
  int cases = 0;
  int passed = 0;
  for (const char* file : files) {
    Tally tally = RunFile(file);
    // A file that yields no cases would otherwise pass unnoticed, since mismatches are reported
    // from inside RunFile. The totals are only printed.
    EXPECT_GT(tally.cases, 0) << file;
    cases += tally.cases;
    passed += tally.passed;
    std::printf("%s: %d of %d cases pass\n", file, tally.passed, tally.cases);
  }
  std::printf("html5lib tokenizer: %d of %d cases pass\n", passed, cases);
}

}  // namespace
}  // namespace webcrate::html
