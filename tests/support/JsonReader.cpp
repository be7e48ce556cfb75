/*
 * Parses JSON text into a JsonValue tree by recursive descent. ReadJsonFile loads a whole file and
 * hands it to ParseJson, where a Reader moves one position, pos_, through the text. Value picks a
 * method from the next character, and Object and Array call Value again for what they hold. A
 * false from Value ends the whole parse, so a partly filled result never reaches the caller.
 */
#include "JsonReader.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace webcrate::testing {
namespace {

// Deep enough for the test data; stops a malformed file from exhausting the stack.
constexpr int kMaxDepth = 64;

// Writes one code point in one to four bytes, the lead byte carrying the top bits and each later
// byte six more. U+20AC takes the third branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    JsonValue value;
    if (!Value(value, 0)) return std::nullopt;
    SkipSpace();
    // Anything but white space after the value is an error, so "1 2" is rejected.
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Consume(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool Value(JsonValue& out, int depth) {
    // The outermost value has depth 0, so 65 nested arrays are accepted and 66 are not.
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case '{': return Object(out, depth);
      case '[': return Array(out, depth);
      case '"':
        out.type = JsonValue::Type::kString;
        return String(out.string);
      case 't':
        out.type = JsonValue::Type::kBool;
        out.boolean = true;
        return Literal("true");
      case 'f':
        out.type = JsonValue::Type::kBool;
        return Literal("false");
      case 'n':
        out.type = JsonValue::Type::kNull;
        return Literal("null");
      default:
        return Number(out);
    }
  }

  bool Object(JsonValue& out, int depth) {
    out.type = JsonValue::Type::kObject;
    ++pos_;
    if (Consume('}')) return true;
    do {
      SkipSpace();
      std::string key;
      // A key must follow each comma, so {"a":1,} fails here. In Array, [1,] fails because Value
      // passes the ']' to Number, which finds nothing to read.
      if (pos_ >= text_.size() || text_[pos_] != '"' || !String(key) || !Consume(':')) return false;
      JsonValue member;
      if (!Value(member, depth + 1)) return false;
      // Members with the same name are all kept; Find returns the first.
      out.object.emplace_back(std::move(key), std::move(member));
    } while (Consume(','));
    return Consume('}');
  }

  bool Array(JsonValue& out, int depth) {
    out.type = JsonValue::Type::kArray;
    ++pos_;
    if (Consume(']')) return true;
    do {
      JsonValue item;
      if (!Value(item, depth + 1)) return false;
      out.array.push_back(std::move(item));
    } while (Consume(','));
    return Consume(']');
  }

  // Takes the longest run of characters that can occur in a number and lets strtod judge it. For
  // "1e" strtod stops after the 1, short of the end, so the result is false. The copy supplies the
  // terminating zero that strtod needs and a string_view lacks.
  bool Number(JsonValue& out) {
    const size_t start = pos_;
    while (pos_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    if (pos_ == start) return false;
    std::string digits(text_.substr(start, pos_ - start));
    char* end = nullptr;
    out.type = JsonValue::Type::kNumber;
    out.number = std::strtod(digits.c_str(), &end);
    return end == digits.c_str() + digits.size();
  }

  // Needs exactly four digits and shifts each one in, so "20AC" becomes 0x20AC.
  bool Hex4(char32_t& out) {
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<char32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  bool Escape(std::string& out) {
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_++];
    switch (c) {
      case '"': case '\\': case '/': out.push_back(c); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    char32_t unit = 0;
    if (!Hex4(unit)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const size_t after_high = pos_;
      pos_ += 2;
      char32_t low = 0;
      if (!Hex4(low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return true;
      }
      pos_ = after_high;  // not a pair: the next escape stands on its own
    }
    AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    return true;
  }

  // Appends to out, which the callers pass in empty. Bytes from 0x20 up are copied as they are, so
  // UTF-8 comes through unchanged; a raw control character or a missing closing quote fails.
  bool String(std::string& out) {
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      } else {
        out.push_back(c);
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

// The pointer leads into this value's own list, so it must not be used after that list changes or
// the value is destroyed.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [name, value] : object) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<JsonValue> ParseJson(std::string_view text) { return Reader(text).Document(); }

const JsonValue& JsonValue::operator[](std::string_view key) const {
  const JsonValue* value = Find(key);
  if (!value) throw std::out_of_range("no member \"" + std::string(key) + "\"");
  return *value;
}

JsonValue ReadJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << in.rdbuf();
  std::optional<JsonValue> value = ParseJson(text.str());
  if (!value) throw std::runtime_error("not valid JSON: " + path);
  return std::move(*value);
}

}  // namespace webcrate::testing
