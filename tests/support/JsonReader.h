// A minimal JSON reader for the conformance vectors the tests load.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webcrate::testing {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8
  std::vector<JsonValue> array;
  std::vector<std::pair<std::string, JsonValue>> object;  // in document order

  // The member named `key`, or null when absent (or when this is not an object).
  const JsonValue* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // The member named `key`; throws when absent.
  const JsonValue& operator[](std::string_view key) const;
  bool IsString() const { return type == Type::kString; }
  bool IsArray() const { return type == Type::kArray; }
};

// nullopt when `text` is not one well-formed JSON value. Lone surrogates in
// \u escapes become U+FFFD, as a browser does when a string reaches the URL
// parser.
std::optional<JsonValue> ParseJson(std::string_view text);

// The JSON value in the file at `path`; throws when it cannot be read or parsed.
JsonValue ReadJsonFile(const std::string& path);

}  // namespace webcrate::testing
