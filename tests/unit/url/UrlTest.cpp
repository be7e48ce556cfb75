/*
 * Tests URL parsing, resolution and serialization in two parts. The first loads the
 * web-platform-tests table urltestdata.json, splits its cases by scheme, parses each one and
 * compares the components with the expected ones, so a single failure lists all mismatches of that
 * case. The second holds hand-written tables and checks for relative references, removal of
 * fragments and credentials, the case of escapes, and very long or odd input. Throughout,
 * Url::Parse returns an empty optional when the input can't be parsed.
 */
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
  // Matched by input alone, so an entry applies to each case with that input, whatever its base.
  static const std::map<std::string, std::string> skips = {
      // libidn2 applies IDNA2008's DISALLOWED rule to symbols that UTS #46
      // keeps (U+2603 SNOWMAN is "valid" there), so these hosts fail for us.
      {"https://%e2%98%83", "libidn2 rejects symbols that UTS #46 allows"},
      {"ftp://%e2%98%83", "libidn2 rejects symbols that UTS #46 allows"},
  };
  return skips;
}

// Changes only A to Z and leaves every other byte as it is, including the bytes of UTF-8
// sequences.
std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool HasFetchedScheme(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  // Six characters are enough for the longest prefix compared, "https:". The colon is part of each
  // comparison, so "httpx:" does not pass for http.
  const std::string lower = AsciiLower(std::string(s.substr(0, 6)));
  return lower.starts_with("http:") || lower.starts_with("https:") || lower.starts_with("file:");
}

// Null stands for a missing key, a JSON null and a value of another type alike. The pointer refers
// into the parsed data and is usable only as long as that data lives.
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
  // An absent host and an empty one both become "", because the getters can't tell them apart.
  c.hostname = u.Host().value_or("");
  c.port = u.Port() ? std::to_string(*u.Port()) : "";
  // host is hostname plus the port when there is one: "example.com" and 8080 give
  // "example.com:8080". This needs c.port and c.hostname to be set already.
  c.host = c.port.empty() ? c.hostname : c.hostname + ":" + c.port;
  c.pathname = u.Pathname();
  c.search = u.Search();
  c.hash = u.Hash();
  return c;
}

std::optional<Url> ParseCase(const std::string& input, const std::string* base) {
  // Parsing without a base is a separate call, since an empty base string would still be a base
  // and would have to parse as a URL.
  if (!base) return Url::Parse(input);
  return Url::Parse(input, std::string_view(*base));
}

// Returns what is wrong with our result for one case; empty when it matches.
std::string CheckCase(const JsonValue& c) {
  // Dereferenced without a check: the caller must pass only cases whose input is a string, as the
  // filter in RunWptCases does.
  const std::string& input = *StringMember(c, "input");
  const std::string* base = StringMember(c, "base");
  std::optional<Url> parsed = ParseCase(input, base);
  const JsonValue* failure = c.Find("failure");
  // For a case that must fail, the parse result alone decides, and no components are compared.
  if (failure && failure->boolean) {
    if (parsed) return "expected failure, got " + parsed->Href();
    return "";
  }
  if (!parsed) return "parse failed";
  const Components got = ComponentsOf(*parsed);
  // The names serve both as keys in the test data and as labels in the message. The pointers refer
  // to got, which must stay alive through the loop below.
  const std::pair<const char*, const std::string*> fields[] = {
      {"href", &got.href},         {"protocol", &got.protocol}, {"username", &got.username},
      {"password", &got.password}, {"host", &got.host},         {"hostname", &got.hostname},
      {"port", &got.port},         {"pathname", &got.pathname}, {"search", &got.search},
      {"hash", &got.hash},
  };
  std::string problems;
  for (const auto& [name, value] : fields) {
    const std::string* expected = StringMember(c, name);
    // A case need not list every component; those it leaves out are not checked.
    if (!expected) continue;
    if (*expected != *value) problems += std::string(name) + ": expected \"" + *expected + "\", got \"" + *value + "\"; ";
  }
  return problems;
}

// If the file can't be opened the text stays empty, and ParseJson rejects empty text. A missing
// file therefore reaches the caller as no value, not as an empty list of cases.
std::optional<JsonValue> LoadTestData() {
  std::ifstream file(WEBCRATE_TESTDATA "/url/urltestdata.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return testing::ParseJson(text.str());
}

// Runs every case for which `selected` is true and prints the tally.
void RunWptCases(const char* label, bool (*selected)(const JsonValue&)) {
  std::optional<JsonValue> data = LoadTestData();
  ASSERT_TRUE(data.has_value()) << "cannot read urltestdata.json";
  ASSERT_EQ(data->type, JsonValue::Type::kArray);
  int selected_count = 0, passed = 0, skipped = 0, skips_that_pass = 0;
  for (const JsonValue& c : data->array) {
    // The array also holds plain strings that serve as comments in the data, so elements that are
    // not objects are passed over. Testing for input here is what lets CheckCase dereference it.
    if (c.type != JsonValue::Type::kObject || !StringMember(c, "input") || !selected(c)) continue;
    ++selected_count;
    const std::string& input = *StringMember(c, "input");
    const std::string problems = CheckCase(c);
    // Looked up only after the case has run, so that a skip that is no longer needed shows up in
    // the tally. A skipped case counts neither as passed nor as a failure.
    if (KnownSkips().count(input)) {
      ++skipped;
      if (problems.empty()) ++skips_that_pass;
      continue;
    }
    const std::string* base = StringMember(c, "base");
    if (problems.empty()) ++passed;
    else ADD_FAILURE() << "input \"" << input << "\" base " << (base ? "\"" + *base + "\"" : "null") << ": " << problems;
  }
  // Printed on success too, so a drop in the number of selected cases can be noticed even when
  // nothing fails.
  std::printf("[ wpt url ] %s: %d cases, %d passed, %d skipped (%d of those now pass)\n", label, selected_count,
              passed, skipped, skips_that_pass);
}

TEST(WptUrlTestData, FetchedSchemes) { RunWptCases("http/https/file", InScope); }

// The other schemes are never fetched, but they exercise the same state machine.
TEST(WptUrlTestData, OtherSchemes) {
  // The exact complement of InScope, so each usable case runs in one of the two tests and never in
  // both. The lambda captures nothing, which is what allows it to be passed as a plain function
  // pointer.
  RunWptCases("other schemes", [](const JsonValue& c) { return !InScope(c); });
}

// --- behaviour webcrate relies on -------------------------------------------

struct Resolution {
  const char* base;
  const char* input;
  const char* expected;  // nullptr: must fail
};

TEST(UrlResolve, RelativeReferences) {
  // In the first row c.html is dropped from the base path /a/b/c.html, ".." then removes b, and
  // img/x.png is added to /a/. Going up further than the root stops there, and for a file URL with
  // a drive letter it stops at the drive. Tabs and line breaks inside the input vanish, default
  // ports are left out, and %2e counts as a dot in a path segment.
  const Resolution cases[] = {
      {"http://example.com/a/b/c.html", "../img/x.png", "http://example.com/a/img/x.png"},
      {"http://example.com/a/b/c.html", "./%2e/d", "http://example.com/a/b/d"},
      {"http://example.com/a/b/c.html", "%2E%2e/x", "http://example.com/a/x"},
      {"http://example.com/a/b/", "//cdn.example.net/s.css", "http://cdn.example.net/s.css"},
      {"https://example.com/a/b", "/root?q=1#f", "https://example.com/root?q=1#f"},
      {"https://example.com/a/b?x", "?y", "https://example.com/a/b?y"},
      {"https://example.com/a/b?x#f", "#g", "https://example.com/a/b?x#g"},
      {"https://example.com/a/b?x#f", "", "https://example.com/a/b?x"},
      {"http://example.com/a/", "img/a b.png", "http://example.com/a/img/a%20b.png"},
      {"http://example.com/", "caf\xC3\xA9.css?q=\xC3\xA9'", "http://example.com/caf%C3%A9.css?q=%C3%A9%27"},
      {"http://example.com/dir/sub/", "..\\..\\x", "http://example.com/x"},
      {"http://example.com/a", "  \t/b\n/c  ", "http://example.com/b/c"},
      {"http://example.com/a", "../../../../x", "http://example.com/x"},
      {"http://example.com/a", "HTTP://EXAMPLE.COM:80/%7e", "http://example.com/%7e"},
      {"http://example.com/a", "https://other.example:443/", "https://other.example/"},
      {"http://example.com/a", "http://example.com:8080/", "http://example.com:8080/"},
      {"http://example.com/a", "data:image/png;base64,AA==", "data:image/png;base64,AA=="},
      {"http://example.com/a", "http://0x7f.1/", "http://127.0.0.1/"},
      {"http://example.com/a", "http://[0:0::1]:81/", "http://[::1]:81/"},
      {"http://example.com/a", "http://ex%41mple.com/", "http://example.com/"},
      {"file:///home/u/page.html", "style/main.css", "file:///home/u/style/main.css"},
      {"file:///home/u/page.html", "/etc/x", "file:///etc/x"},
      {"file:///home/u/page.html", "../../../../etc", "file:///etc"},
      {"file:///C:/site/page.html", "/img.png", "file:///C:/img.png"},
      {"file:///C:/site/page.html", "..\\..\\..\\b", "file:///C:/b"},
      {"file:///C:/site/page.html", "file:d|/x", "file:///d:/x"},
      {"file:///home/u/page.html", "file://localhost/tmp/a", "file:///tmp/a"},
      {"http://example.com/", "http://exa mple.com/", nullptr},
      {"http://example.com/", "http://example.com:65536/", nullptr},
      {"http://example.com/", "http://example.com:99999999999999999999/", nullptr},
      {"http://example.com/", "http://[::1/", nullptr},
      {"http://example.com/", "http://256.0.0.1/", nullptr},
      {"http://example.com/", "http://user@/", nullptr},
  };
  for (const Resolution& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.input);
    std::optional<Url> url = Url::Parse(c.input, std::string_view(c.base));
    if (!c.expected) {
      // The message is evaluated only when the check fails, which is exactly when url holds a
      // value, so the dereference can't hit an empty optional.
      EXPECT_FALSE(url.has_value()) << url->Href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->Href(), c.expected);
  }
}

TEST(UrlResolve, FailsWithoutUsableBase) {
  // Three different reasons to fail: a base that is itself no URL, no base at all, and a base
  // whose path is opaque and can't be resolved against.
  EXPECT_FALSE(Url::Parse("a.css", std::string_view("not a url")).has_value());
  EXPECT_FALSE(Url::Parse("a.css").has_value());
  EXPECT_FALSE(Url::Parse("a.css", std::string_view("mailto:x@example.com")).has_value());
  // A reference that is only a fragment is the exception: it needs no path to resolve, so it works
  // even against a mailto base.
  std::optional<Url> fragment_only = Url::Parse("#top", std::string_view("mailto:x@example.com"));
  ASSERT_TRUE(fragment_only.has_value());
  EXPECT_EQ(fragment_only->Href(), "mailto:x@example.com#top");
}

struct Serialization {
  const char* input;
  const char* without_fragment;
  const char* without_credentials;
};

TEST(UrlSerialize, FragmentAndCredentialsRemoved) {
  const Serialization cases[] = {
      {"http://a.example/p?q#frag", "http://a.example/p?q", "http://a.example/p?q#frag"},
      {"http://a.example/p#", "http://a.example/p", "http://a.example/p#"},
      {"http://a.example/?#", "http://a.example/?", "http://a.example/?#"},
      {"http://u:p@a.example:8080/x#f", "http://u:p@a.example:8080/x", "http://a.example:8080/x#f"},
      {"http://u@a.example/", "http://u@a.example/", "http://a.example/"},
      {"http://:secret@a.example/", "http://:secret@a.example/", "http://a.example/"},
      {"file:///tmp/a#b", "file:///tmp/a", "file:///tmp/a#b"},
      {"sc:opaque#x", "sc:opaque", "sc:opaque#x"},
  };
  for (const Serialization& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Url> url = Url::Parse(c.input);
    ASSERT_TRUE(url.has_value());
    // The inputs are already in normalised form, so parsing and serializing must give them back
    // unchanged. Any difference in the next two checks then comes from the removal alone.
    EXPECT_EQ(url->Href(), c.input);
    EXPECT_EQ(url->HrefWithoutFragment(), c.without_fragment);
    EXPECT_EQ(url->HrefWithoutCredentials(), c.without_credentials);
  }
}

TEST(UrlSerialize, ClearCredentialsAndSetFragment) {
  std::optional<Url> url = Url::Parse("https://user:pw@a.example/x");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->HasCredentials());
  url->ClearCredentials();
  url->SetFragment("part");
  EXPECT_FALSE(url->HasCredentials());
  EXPECT_EQ(url->Href(), "https://a.example/x#part");
  // Passing nullopt removes the fragment together with its "#", so the result is the plain URL
  // again.
  url->SetFragment(std::nullopt);
  EXPECT_EQ(url->Href(), "https://a.example/x");
}

// Archive parts are matched by exact string, so existing escapes must keep
// the case they were written in, wherever they appear.
TEST(UrlSerialize, EscapesKeepTheirCase) {
  const char* pairs[][2] = {
      {"http://a.example/%c3%a9", "http://a.example/%C3%A9"},
      {"http://a.example/?q=%c3%a9", "http://a.example/?q=%C3%A9"},
      {"http://a.example/#%c3%a9", "http://a.example/#%C3%A9"},
      {"http://%c3%a9@a.example/", "http://%C3%A9@a.example/"},
      {"sc:%c3%a9", "sc:%C3%A9"},
  };
  for (const auto& [lower, upper] : pairs) {
    SCOPED_TRACE(lower);
    std::optional<Url> a = Url::Parse(lower);
    std::optional<Url> b = Url::Parse(upper);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a->Href(), lower);
    EXPECT_EQ(b->Href(), upper);
    // Equality doesn't decode escapes: two URLs that differ only in the case of the hex digits are
    // different URLs.
    EXPECT_NE(*a, *b);
  }
}

// Hostile input: long runs that would overflow counters or deep recursion.
TEST(UrlRobustness, LongInputs) {
  // 20000 times "../" and then "x", about 60 kB. The base path has only two folders, so nearly all
  // the steps climb from the root, where they must have no effect.
  const std::string dots = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "../";
    return s + "x";
  }();
  std::optional<Url> up = Url::Parse(dots, std::string_view("http://a.example/b/c/"));
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->Href(), "http://a.example/x");

  // Each number here is far too large for any integer type, so it must be rejected while its
  // digits are read and not wrap round to a value in range. The last line is a long malformed IPv6
  // address.
  EXPECT_FALSE(Url::Parse("http://a.example:" + std::string(10000, '9') + "/").has_value());
  EXPECT_FALSE(Url::Parse("http://0x" + std::string(10000, 'f') + "/").has_value());
  EXPECT_FALSE(Url::Parse("http://" + std::string(10000, '1') + "/").has_value());
  EXPECT_FALSE(Url::Parse("http://[" + std::string(10000, ':') + "]/").has_value());

  std::optional<Url> ats = Url::Parse("http://" + std::string(1000, '@') + "h/");
  ASSERT_TRUE(ats.has_value());
  EXPECT_EQ(ats->Host(), "h");
  // The last "@" ends the credentials, so the other 999 belong to the username. Each is written as
  // %40, three bytes, which makes 2997.
  EXPECT_EQ(ats->Username().size(), 999u * 3);

  // The explicit length 19 counts the 17 characters up to the slash, the zero byte and the x.
  // Built without it, the string would end at the zero.
  std::optional<Url> nul = Url::Parse(std::string("http://a.example/\0x", 19));
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(nul->Pathname(), "/%00x");
  // The same zero byte that is escaped in a path makes a host invalid. The length is 7 for the
  // scheme and slashes, 2 for the letter, 1 for the zero and 1 for the final slash.
  EXPECT_FALSE(Url::Parse(std::string("http://\xC3\xA9\0/", 11)).has_value());
  EXPECT_FALSE(Url::Parse("http://\xFF\xFE/").has_value());  // not UTF-8
}

}  // namespace
}  // namespace webcrate::url
