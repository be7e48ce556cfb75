#include "capture/encoding/QueryEncode.h"

#include <gtest/gtest.h>

#include <string>

namespace webcrate::encoding {
namespace {

struct QueryCase {
  const char* name;
  Encoding encoding;
  const char* scheme;
  const char* query;
  const char* expected;
};

const QueryCase kCases[] = {
    {"Windows1252Latin", Encoding::kWindows1252, "http", "name=é", "name=%E9"},
    {"Windows1252Euro", Encoding::kWindows1252, "https", "p=€", "p=%80"},
    {"Windows1252Unencodable", Encoding::kWindows1252, "http", "q=あ", "q=%26%2312354%3B"},
    {"Windows1252Astral", Encoding::kWindows1252, "http", "q=😀", "q=%26%23128512%3B"},
    {"ShiftJisBackslashTrail", Encoding::kShiftJis, "http", "q=表ソ", "q=%95\\%83\\"},
    {"ShiftJisKanaAndYen", Encoding::kShiftJis, "http", "q=あｱ¥", "q=%82%A0%B1\\"},
    {"ShiftJisUnencodable", Encoding::kShiftJis, "http", "q=é", "q=%26%23233%3B"},
    {"EucJp", Encoding::kEucJp, "http", "q=あ能ｱ", "q=%A4%A2%C7%BD%8E%B1"},
    {"Iso2022Jp", Encoding::kIso2022Jp, "http", "q=あa", "q=%1B$B$%22%1B(Ba"},
    {"Gbk", Encoding::kGbk, "http", "q=中€", "q=%D6%D0%80"},
    {"GbkHasNoFourByteForms", Encoding::kGbk, "http", "q=😀", "q=%26%23128512%3B"},
    {"Gb18030", Encoding::kGb18030, "http", "q=中€😀", "q=%D6%D0%A2%E3%949%FC6"},
    {"EucKr", Encoding::kEucKr, "http", "q=한", "q=%C7%D1"},
    {"Big5", Encoding::kBig5, "http", "q=中", "q=%A4%A4"},
    {"Utf8", Encoding::kUtf8, "http", "q=é", "q=%C3%A9"},
    {"Utf16WritesUtf8", Encoding::kUtf16Le, "http", "q=é", "q=%C3%A9"},
    {"ReplacementWritesUtf8", Encoding::kReplacement, "http", "q=é", "q=%C3%A9"},
    {"NonSpecialSchemeUsesUtf8", Encoding::kWindows1252, "foo", "q=é'", "q=%C3%A9'"},
    {"WebSocketUsesUtf8", Encoding::kWindows1252, "wss", "q=é", "q=%C3%A9"},
    {"SpecialEscapesApostrophe", Encoding::kWindows1252, "http", "a='x' b\"<>", "a=%27x%27%20b%22%3C%3E"},
    {"PercentEscapesKept", Encoding::kShiftJis, "http", "a=%E9&b=%zz", "a=%E9&b=%zz"},
    {"MalformedUtf8ReadAsReplacement", Encoding::kWindows1252, "http", "a=\xFF", "a=%26%2365533%3B"},
};

class QueryEncodeTable : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryEncodeTable, EncodesAsBrowsersRequest) {
  const QueryCase& c = GetParam();
  EXPECT_EQ(EncodeQuery(c.query, c.encoding, c.scheme), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryEncodeTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QueryCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace webcrate::encoding
