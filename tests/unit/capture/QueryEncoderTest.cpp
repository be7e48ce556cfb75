// References are requested with their query in the referring document's
// encoding: the archive must hold the address the browser will ask for.
#include "capture/QueryEncoder.h"

#include <gtest/gtest.h>

#include <string>

namespace webcrate::capture {
namespace {

using encoding::Encoding;

struct QueryCase {
  const char* name;
  Encoding encoding;
  const char* url;
  const char* expected;  // the href
};

const QueryCase kCases[] = {
    {"Windows1252Latin", Encoding::kWindows1252, "http://x/q.png?name=é", "http://x/q.png?name=%E9"},
    {"Windows1252Euro", Encoding::kWindows1252, "https://x/?p=€", "https://x/?p=%80"},
    {"Windows1252Unencodable", Encoding::kWindows1252, "http://x/?q=あ", "http://x/?q=%26%2312354%3B"},
    {"Windows1252Astral", Encoding::kWindows1252, "http://x/?q=😀", "http://x/?q=%26%23128512%3B"},
    {"PathStaysUtf8", Encoding::kWindows1252, "http://x/é.png?é", "http://x/%C3%A9.png?%E9"},
    {"FragmentStaysUtf8", Encoding::kWindows1252, "http://x/?é#é", "http://x/?%E9#%C3%A9"},
    {"ShiftJisBackslashTrail", Encoding::kShiftJis, "http://x/?q=表ソ", "http://x/?q=%95\\%83\\"},
    {"ShiftJisKanaAndYen", Encoding::kShiftJis, "http://x/?q=あｱ¥", "http://x/?q=%82%A0%B1\\"},
    {"ShiftJisUnencodable", Encoding::kShiftJis, "http://x/?q=é", "http://x/?q=%26%23233%3B"},
    {"EucJp", Encoding::kEucJp, "http://x/?q=あ能ｱ", "http://x/?q=%A4%A2%C7%BD%8E%B1"},
    {"Iso2022Jp", Encoding::kIso2022Jp, "http://x/?q=あa", "http://x/?q=%1B$B$%22%1B(Ba"},
    {"Gbk", Encoding::kGbk, "http://x/?q=中€", "http://x/?q=%D6%D0%80"},
    {"GbkHasNoFourByteForms", Encoding::kGbk, "http://x/?q=😀", "http://x/?q=%26%23128512%3B"},
    {"Gb18030", Encoding::kGb18030, "http://x/?q=中€😀", "http://x/?q=%D6%D0%A2%E3%949%FC6"},
    {"EucKr", Encoding::kEucKr, "http://x/?q=한", "http://x/?q=%C7%D1"},
    {"Big5", Encoding::kBig5, "http://x/?q=中", "http://x/?q=%A4%A4"},
    {"Utf8", Encoding::kUtf8, "http://x/?q=é", "http://x/?q=%C3%A9"},
    {"Utf16WritesUtf8", Encoding::kUtf16Le, "http://x/?q=é", "http://x/?q=%C3%A9"},
    {"ReplacementWritesUtf8", Encoding::kReplacement, "http://x/?q=é", "http://x/?q=%C3%A9"},
    {"NonSpecialSchemeUsesUtf8", Encoding::kWindows1252, "foo://x/?q=é'", "foo://x/?q=%C3%A9'"},
    {"WebSocketUsesUtf8", Encoding::kWindows1252, "wss://x/?q=é", "wss://x/?q=%C3%A9"},
    {"SpecialEscapesApostrophe", Encoding::kWindows1252, "http://x/?a='x' b\"<>", "http://x/?a=%27x%27%20b%22%3C%3E"},
    {"PercentEscapesKept", Encoding::kShiftJis, "http://x/?a=%E9&b=%zz", "http://x/?a=%E9&b=%zz"},
    {"MalformedUtf8ReadAsReplacement", Encoding::kWindows1252, "http://x/?a=\xFF", "http://x/?a=%26%2365533%3B"},
};

class QueryEncoderTable : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryEncoderTable, RequestsAsBrowsersDo) {
  const QueryCase& c = GetParam();
  QueryEncoder encoder(c.encoding);
  std::optional<url::Url> parsed = url::Url::Parse(c.url, nullptr, &encoder);
  ASSERT_TRUE(parsed) << c.url;
  EXPECT_EQ(parsed->Href(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryEncoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QueryCase>& param) { return std::string(param.param.name); });

// The crawl keeps one encoder per encoding: a query must not leave it in a
// shifted state for the next.
TEST(QueryEncoder, OneEncoderServesManyQueries) {
  QueryEncoder encoder(Encoding::kIso2022Jp);
  for (int i = 0; i < 2; ++i) {
    std::optional<url::Url> parsed = url::Url::Parse("http://x/?q=あ", nullptr, &encoder);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Href(), "http://x/?q=%1B$B$%22%1B(B");
  }
}

TEST(QueryEncoder, RelativeReferenceTakesItsOwnQuery) {
  QueryEncoder encoder(Encoding::kShiftJis);
  auto base = url::Url::Parse("http://x/dir/page.html?base=1");
  std::optional<url::Url> parsed = url::Url::Parse("img/表.png?表", &*base, &encoder);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Href(), "http://x/dir/img/%E8%A1%A8.png?%95\\");
}

}  // namespace
}  // namespace webcrate::capture
