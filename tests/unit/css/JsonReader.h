// A small JSON reader for the conformance vectors the tests load. Strings come
// back as UTF-8 (\u0000 becomes a NUL byte), numbers as double.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace webcrate::testing {

// A tagged value: type says which one of the fields below is meaningful, and the others keep their
// defaults. A default-constructed value is JSON null.
struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  // Sorted by key, so the order of members in the source text is lost.
  std::map<std::string, JsonValue> object;

  bool IsString() const { return type == Type::kString; }
  bool IsArray() const { return type == Type::kArray; }
  bool Has(const std::string& key) const { return object.count(key) != 0; }
  // Throws std::out_of_range for a missing key, and for a value that is not an object, since its
  // map is empty. Ask Has first when a key is optional.
  const JsonValue& operator[](const std::string& key) const { return object.at(key); }
};

// Recursive-descent parser over a view of the text. The read methods share the cursor pos_ and
// leave it just past what they took; syntax errors leave through Fail as std::runtime_error with
// the byte offset.
class JsonReader {
 public:
  static JsonValue Parse(std::string_view text) {
    JsonReader r(text);
    JsonValue v = r.ReadValue();
    r.SkipSpace();
    // A document is one value; anything but whitespace after it is an error.
    if (r.pos_ != text.size()) r.Fail("trailing characters");
    return v;
  }

  static JsonValue ParseFile(const std::string& path) {
    // Binary mode prevents newline translation, so error offsets match the bytes in the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The temporary string lives until Parse returns, and the result owns copies of its strings,
    // so no view is left dangling.
    return Parse(buffer.str());
  }

 private:
  explicit JsonReader(std::string_view text) : s_(text) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  bool Consume(std::string_view word) {
    // Near the end substr returns a shorter view, which then fails to match. The cursor moves on a
    // full match only.
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  JsonValue ReadValue() {
    SkipSpace();
    if (pos_ >= s_.size()) Fail("unexpected end");
    JsonValue v;
    const char c = s_[pos_];
    if (c == '[') {
      v.type = JsonValue::Type::kArray;
      ++pos_;
      SkipSpace();
      // The empty array is handled before the loop, so after a comma another value is required:
      // [1,] fails with "unexpected character" at the bracket.
      if (Consume("]")) return v;
      for (;;) {
        v.array.push_back(ReadValue());
        SkipSpace();
        if (Consume("]")) return v;
        if (!Consume(",")) Fail("expected , or ]");
      }
    }
    if (c == '{') {
      v.type = JsonValue::Type::kObject;
      ++pos_;
      SkipSpace();
      if (Consume("}")) return v;
      for (;;) {
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '"') Fail("expected key");
        std::string key = ReadString();
        SkipSpace();
        if (!Consume(":")) Fail("expected :");
        // With a repeated key the later value replaces the earlier one.
        v.object[key] = ReadValue();
        SkipSpace();
        if (Consume("}")) return v;
        if (!Consume(",")) Fail("expected , or }");
      }
    }
    if (c == '"') {
      v.type = JsonValue::Type::kString;
      v.string = ReadString();
      return v;
    }
    if (Consume("null")) return v;
    if (Consume("true") || Consume("false")) {
      v.type = JsonValue::Type::kBool;
      v.boolean = s_[pos_ - 1] == 'e' && s_[pos_ - 2] == 'u';  // "true" ends in "ue"
      return v;
    }
    const size_t start = pos_;
    while (pos_ < s_.size() && std::string_view("+-.0123456789eE").find(s_[pos_]) != std::string_view::npos) ++pos_;
    // Reached by a character that can begin no JSON value, such as a stray bracket or letter.
    if (start == pos_) Fail("unexpected character");
    v.type = JsonValue::Type::kNumber;
    // For a run that is no number, such as a lone minus, or one out of double's range, std::stod
    // throws its own exception types, not Fail's.
    v.number = std::stod(std::string(s_.substr(start, pos_ - start)));
    return v;
  }

  // Starts just after the u and builds the value four bits at a time: 00e9 gives 0xE9.
  unsigned ReadHex4() {
    if (pos_ + 4 > s_.size()) Fail("short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9') value |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') value |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') value |= static_cast<unsigned>(h - 'A' + 10);
      else Fail("bad hex digit");
    }
    return value;
  }

  // Picks the length by range, then spreads the bits six per trailing byte: 0x20AC falls under
  // 0x10000 and becomes E2 82 AC.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Expects the cursor on the opening quote, which both callers have checked, and leaves it after
  // the closing one. Unescaped bytes are copied unchanged, so UTF-8 in the source passes through.
  std::string ReadString() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) Fail("unterminated escape");
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = ReadHex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && Consume("\\u")) {
            const uint32_t low = ReadHex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace webcrate::testing
