/*
 * Tests the small JSON parser that other tests use to load their data. ParseJson returns no value
 * for malformed text; otherwise it returns a JsonValue whose type tells which member holds the
 * content, with Find looking up object members by key.
 */
#include "JsonReader.h"

#include <gtest/gtest.h>

namespace webcrate::testing {
namespace {

TEST(JsonReader, StringEscapes) {
  struct Case {
    const char* json;
    std::string expected;
  };
  // Raw literals hand the backslashes to the parser unchanged. The pair d83d, de00 gives 0x10000 +
  // 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8, while each unpaired half becomes U+FFFD.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},      // surrogate pair
      {R"("\uD800x")", "\xEF\xBF\xBDx"},              // lone high surrogate
      {R"("\uDC00\uD800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::optional<JsonValue> value = ParseJson(c.json);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, JsonValue::Type::kString);
    EXPECT_EQ(value->string, c.expected);
  }
}

TEST(JsonReader, Structures) {
  std::optional<JsonValue> value =
      ParseJson(R"( [ "c", {"input": "x", "base": null, "failure": true, "n": -1.5e1, "f": false}, [] ] )");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->type, JsonValue::Type::kArray);
  ASSERT_EQ(value->array.size(), 3u);
  const JsonValue& object = value->array[1];
  ASSERT_EQ(object.type, JsonValue::Type::kObject);
  // Find returns null for an absent key, so the first lookup is asserted before its result is
  // dereferenced.
  ASSERT_NE(object.Find("input"), nullptr);
  EXPECT_EQ(object.Find("input")->string, "x");
  EXPECT_EQ(object.Find("base")->type, JsonValue::Type::kNull);
  EXPECT_TRUE(object.Find("failure")->boolean);
  EXPECT_EQ(object.Find("n")->number, -15.0);
  EXPECT_EQ(object.Find("f")->type, JsonValue::Type::kBool);
  EXPECT_FALSE(object.Find("f")->boolean);
  EXPECT_EQ(object.Find("missing"), nullptr);
  EXPECT_EQ(value->array[2].type, JsonValue::Type::kArray);
  EXPECT_TRUE(value->array[2].array.empty());
}

TEST(JsonReader, RejectsMalformed) {
  // Besides broken syntax, this covers text after a complete value ("[1] 2") and an unescaped
  // control character inside a string.
  for (const char* json : {"", "[", "[1,]", "{\"a\"}", "{\"a\":1,}", "\"unterminated", "\"\\x\"", "\"\\u12\"",
                           "tru", "[1] 2", "\"raw\ncontrol\""}) {
    EXPECT_FALSE(ParseJson(json).has_value()) << json;
  }
}

}  // namespace
}  // namespace webcrate::testing
