// The cookie file as users export it: good files in both formats, and bad
// ones whose message says where and what, never a value.
#include "capture/fetch/CookieFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace webcrate::fetch {
namespace {

constexpr int64_t kNow = 1'800'000'000;

// A browser keeps a cookie of up to 4096 bytes of name and value; the
// value's tail "s3cret" must never be quoted.
const std::string kLongest = "example.org\tFALSE\t/\tFALSE\t0\tn\t" + std::string(4095, 'v') + "\n";
const std::string kTooLong =
    "example.org\tFALSE\t/\tFALSE\t0\tok\tfine\nexample.org\tFALSE\t/\tFALSE\t0\tn\t" + std::string(4090, 'v') +
    "s3cret\n";
const std::string kTooLongJson =
    R"([{"name":"n","domain":"x.org","value":")" + std::string(4090, 'v') + R"(s3cret"}])";

struct Good {
  const char* name;
  const char* text;
  Cookie expected;  // the first cookie read
  size_t count;
};

Cookie Make(std::string name, std::string value, std::string domain, bool host_only, std::string path, bool secure,
            bool http_only, int64_t expires, std::string same_site = "") {
  return {std::move(name), std::move(value), std::move(domain), host_only, std::move(path), secure, http_only,
          expires, std::move(same_site)};
}

class GoodFile : public testing::TestWithParam<Good> {};

TEST_P(GoodFile, ReadsTheCookies) {
  std::vector<Cookie> cookies = ParseCookies(GetParam().text, kNow);
  ASSERT_EQ(cookies.size(), GetParam().count);
  const Cookie& got = cookies[0];
  const Cookie& want = GetParam().expected;
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.value, want.value);
  EXPECT_EQ(got.domain, want.domain);
  EXPECT_EQ(got.host_only, want.host_only);
  EXPECT_EQ(got.path, want.path);
  EXPECT_EQ(got.secure, want.secure);
  EXPECT_EQ(got.http_only, want.http_only);
  EXPECT_EQ(got.expires, want.expires);
  EXPECT_EQ(got.same_site, want.same_site);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GoodFile,
    testing::Values(
        Good{"netscape_session",
             "# Netscape HTTP Cookie File\n\nexample.org\tFALSE\t/\tFALSE\t0\tsid\tabc\n",
             Make("sid", "abc", "example.org", true, "/", false, false, 0), 1},
        Good{"netscape_domain_dot_httponly_crlf",
             "#HttpOnly_.Example.ORG\tTRUE\t/app\tTRUE\t1900000000\tsid\tabc\r\n",
             Make("sid", "abc", "example.org", false, "/app", true, true, 1900000000), 1},
        Good{"netscape_flag_alone_makes_a_domain_cookie", "example.org\tTRUE\t/\tFALSE\t0\ta\tb\n",
             Make("a", "b", "example.org", false, "/", false, false, 0), 1},
        Good{"netscape_six_fields_empty_value", "example.org\tFALSE\t/\tFALSE\t0\tflag\n",
             Make("flag", "", "example.org", true, "/", false, false, 0), 1},
        Good{"netscape_expired_left_out",
             "example.org\tFALSE\t/\tFALSE\t100\told\tx\nexample.org\tFALSE\t/\tFALSE\t0\tnew\ty\n",
             Make("new", "y", "example.org", true, "/", false, false, 0), 1},
        Good{"json_array_extension",
             R"([{"name":"sid","value":"abc","domain":".example.org","hostOnly":false,"path":"/",
                  "secure":true,"httpOnly":true,"sameSite":"no_restriction","session":false,
                  "expirationDate":1900000000.5}])",
             Make("sid", "abc", "example.org", false, "/", true, true, 1900000000, "None"), 1},
        Good{"json_storage_state",
             "\xEF\xBB\xBF" R"({"cookies":[{"name":"a","value":"1","domain":"example.org","path":"/x",
                  "expires":-1,"httpOnly":false,"secure":false,"sameSite":"Lax"},
                  {"name":"b","value":"2","domain":"example.org","expires":1900000000}],"origins":[]})",
             Make("a", "1", "example.org", true, "/x", false, false, 0, "Lax"), 2},
        Good{"json_host_only_wins_over_dot",
             R"([{"name":"a","value":"1","domain":".example.org","hostOnly":true}])",
             Make("a", "1", "example.org", true, "/", false, false, 0), 1},
        // wget writes the port of a site on a port other than the default.
        Good{"netscape_host_and_port", "127.0.0.1:39813\tFALSE\t/\tFALSE\t0\ta\tb\n",
             Make("a", "b", "127.0.0.1", true, "/", false, false, 0), 1},
        Good{"netscape_ipv6_and_port", "[::1]:8080\tFALSE\t/\tFALSE\t0\ta\tb\n",
             Make("a", "b", "[::1]", true, "/", false, false, 0), 1},
        Good{"netscape_bare_ipv6_keeps_its_colons", "::1\tFALSE\t/\tFALSE\t0\ta\tb\n",
             Make("a", "b", "::1", true, "/", false, false, 0), 1},
        Good{"json_domain_and_port", R"([{"name":"a","value":"1","domain":".Example.org:8443"}])",
             Make("a", "1", "example.org", false, "/", false, false, 0), 1},
        Good{"name_and_value_of_4096_bytes", kLongest.c_str(),
             Make("n", std::string(4095, 'v'), "example.org", true, "/", false, false, 0), 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct Bad {
  const char* name;
  const char* text;
  const char* message_part;
};

class BadFile : public testing::TestWithParam<Bad> {};

TEST_P(BadFile, SaysWhereAndWhatWithoutTheValue) {
  try {
    ParseCookies(GetParam().text, kNow);
    FAIL() << "no error";
  } catch (const CookieFileError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadFile,
    testing::Values(
        Bad{"empty", "", "holds no cookies"},
        Bad{"comments_only", "# Netscape HTTP Cookie File\n# nothing\n", "holds no cookies"},
        Bad{"all_expired", "example.org\tFALSE\t/\tFALSE\t100\ta\ts3cret\n", "all 1 cookies in it have expired"},
        Bad{"spaces_not_tabs", "# c\nexample.org FALSE / FALSE 0 a s3cret\n", "line 2: expected 7 tab-separated"},
        Bad{"bad_flag", "example.org\tyes\t/\tFALSE\t0\ta\ts3cret\n", "line 1: the include-subdomains field"},
        Bad{"bad_expiry", "example.org\tFALSE\t/\tFALSE\tsoon\ta\ts3cret\n", "line 1: the expiry field"},
        Bad{"no_name", "example.org\tFALSE\t/\tFALSE\t0\t\ts3cret\n", "line 1: the cookie has no name"},
        Bad{"no_domain", "\tFALSE\t/\tFALSE\t0\ta\ts3cret\n", "has no domain"},
        Bad{"relative_path", "example.org\tFALSE\tx\tFALSE\t0\ta\ts3cret\n", "path that does not begin"},
        Bad{"semicolon_in_value", "example.org\tFALSE\t/\tFALSE\t0\ta\ts3cret;x=1\n", "holds a control character or ';'"},
        Bad{"json_syntax", "[{\"name\": \"a\", \"value\": \"s3cret\",, }]", "not valid JSON at byte 33 (line 1, column 34)"},
        Bad{"json_syntax_second_line", "[\n{\"name\" \"a\"}]", "(line 2, column 11)"},
        Bad{"json_no_name", R"([{"value":"s3cret","domain":"example.org"}])", "cookie 1 of the JSON array: the cookie has no name"},
        Bad{"json_wrong_type", R"([{"name":"a","value":"s3cret","domain":"x.org","secure":"yes"}])", "\"secure\" is not true or false"},
        Bad{"json_not_a_cookie", R"([{"name":"a","value":"s3cret","domain":"x.org"}, 5])", "cookie 2 of the JSON array: not an object"},
        Bad{"json_object_without_cookies", R"({"origins":[]})", "without a \"cookies\" array"},
        Bad{"json_same_site_unknown", R"([{"name":"a","value":"s3cret","domain":"x.org","sameSite":"sometimes"}])",
            "\"sameSite\" is none of"},
        Bad{"name_and_value_of_4097_bytes", kTooLong.c_str(), "line 2: the cookie's name and value together are 4097 bytes"},
        Bad{"json_name_and_value_of_4097_bytes", kTooLongJson.c_str(),
            "cookie 1 of the JSON array: the cookie's name and value together are 4097 bytes"},
        Bad{"port_alone_is_no_domain", ":8080\tFALSE\t/\tFALSE\t0\ta\ts3cret\n", "has no domain"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CookieFile, MissingFolderAndReadableFiles) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("cookie-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  EXPECT_THROW(ReadCookieFile((folder / "none.txt").string()), CookieFileError);
  try {
    ReadCookieFile(folder.string());
    FAIL() << "a folder was read";
  } catch (const CookieFileError& error) {
    EXPECT_STREQ(error.what(), "it is a folder, not a file");
  }
  std::ofstream(folder / "good.txt") << "example.org\tFALSE\t/\tFALSE\t0\ta\tb\n";
  EXPECT_EQ(ReadCookieFile((folder / "good.txt").string()).size(), 1u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace webcrate::fetch
