#include "capture/url/Url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "JsonReader.h"

namespace webcrate::url {
namespace {

using testing::JsonValue;

// --- web-platform-tests urltestdata.json ------------------------------------

// Cases we knowingly do not match, by input, with the reason.
const std::map<std::string, std::string>& KnownSkips() {
  static const std::map<std::string, std::string> skips = {
  };
  return skips;
}

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool HasFetchedScheme(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  const std::string lower = AsciiLower(std::string(s.substr(0, 6)));
  return lower.starts_with("http:") || lower.starts_with("https:") || lower.starts_with("file:");
}

const std::string* StringMember(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.Find(key);
  return v && v->type == JsonValue::Type::kString ? &v->string : nullptr;
}

// The case is about the schemes webcrate fetches: its base or its result is
// http(s)/file, or it must fail and names such a scheme.
bool InScope(const JsonValue& c) {
  const std::string* base = StringMember(c, "base");
  const std::string* href = StringMember(c, "href");
  const std::string* input = StringMember(c, "input");
  if ((base && HasFetchedScheme(*base)) || (href && HasFetchedScheme(*href))) return true;
  const JsonValue* failure = c.Find("failure");
  return failure && failure->boolean && input && HasFetchedScheme(*input);
}

// The URL Standard's API getters, built from the record.
struct Components {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
};

Components ComponentsOf(const Url& u) {
  Components c;
  c.href = u.Href();
  c.protocol = u.Scheme() + ":";
  c.username = u.Username();
  c.password = u.Password();
  c.hostname = u.Host().value_or("");
  c.port = u.Port() ? std::to_string(*u.Port()) : "";
  c.host = c.port.empty() ? c.hostname : c.hostname + ":" + c.port;
  c.pathname = u.Pathname();
  c.search = u.Search();
  c.hash = u.Hash();
  return c;
}

std::optional<Url> ParseCase(const std::string& input, const std::string* base) {
  if (!base) return Url::Parse(input);
  return Url::Parse(input, std::string_view(*base));
}

// Returns what is wrong with our result for one case; empty when it matches.
std::string CheckCase(const JsonValue& c) {
  const std::string& input = *StringMember(c, "input");
  const std::string* base = StringMember(c, "base");
  std::optional<Url> parsed = ParseCase(input, base);
  const JsonValue* failure = c.Find("failure");
  if (failure && failure->boolean) {
    if (parsed) return "expected failure, got " + parsed->Href();
    return "";
  }
  if (!parsed) return "parse failed";
  const Components got = ComponentsOf(*parsed);
  const std::pair<const char*, const std::string*> fields[] = {
      {"href", &got.href},         {"protocol", &got.protocol}, {"username", &got.username},
      {"password", &got.password}, {"host", &got.host},         {"hostname", &got.hostname},
      {"port", &got.port},         {"pathname", &got.pathname}, {"search", &got.search},
      {"hash", &got.hash},
  };
  std::string problems;
  for (const auto& [name, value] : fields) {
    const std::string* expected = StringMember(c, name);
    if (!expected) continue;
    if (*expected != *value) problems += std::string(name) + ": expected \"" + *expected + "\", got \"" + *value + "\"; ";
  }
  return problems;
}

std::optional<JsonValue> LoadTestData() {
  std::ifstream file(WEBCRATE_TESTDATA "/url/urltestdata.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return testing::ParseJson(text.str());
}

TEST(WptUrlTestData, FetchedSchemes) {
  std::optional<JsonValue> data = LoadTestData();
  ASSERT_TRUE(data.has_value()) << "cannot read urltestdata.json";
  ASSERT_EQ(data->type, JsonValue::Type::kArray);
  int in_scope = 0, passed = 0, skipped = 0, skips_that_pass = 0;
  for (const JsonValue& c : data->array) {
    if (c.type != JsonValue::Type::kObject || (getenv("ALLCASES") == nullptr && !InScope(c))) continue;
    ++in_scope;
    const std::string& input = *StringMember(c, "input");
    const std::string problems = CheckCase(c);
    if (KnownSkips().count(input)) {
      ++skipped;
      if (problems.empty()) ++skips_that_pass;
      continue;
    }
    const std::string* base = StringMember(c, "base");
    if (problems.empty()) ++passed;
    else ADD_FAILURE() << "input \"" << input << "\" base " << (base ? "\"" + *base + "\"" : "null") << ": " << problems;
  }
  std::printf("[ wpt url ] in scope %d, passed %d, skipped %d (of which now passing %d)\n", in_scope, passed,
              skipped, skips_that_pass);
}

}  // namespace
}  // namespace webcrate::url
