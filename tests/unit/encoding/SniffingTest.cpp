#include <gtest/gtest.h>

#include <string>

#include "JsonReader.h"
#include "capture/encoding/EncodingSniffing.h"
#include "capture/encoding/Prescan.h"

namespace webcrate::encoding {
namespace {

struct PrescanCase {
  const char* name;
  std::string head;
  const char* expected;  // canonical name; nullptr: nothing found
};

std::vector<PrescanCase> PrescanCases() {
  const std::string pad(1024, ' ');
  return {
      {"MetaCharset", "<!doctype html><meta charset=shift_jis>", "Shift_JIS"},
      {"MetaCharsetQuotedUpperCase", "<META CHARSET=\"EUC-JP\">", "EUC-JP"},
      {"HttpEquivWithQuotedCharset",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset='gb2312'\">", "GBK"},
      {"HttpEquivAfterContent", "<meta content='text/html;charset=euc-kr' http-equiv=content-type>", "EUC-KR"},
      {"ContentWithoutHttpEquiv", "<meta content=\"text/html; charset=euc-kr\"><meta charset=big5>", "Big5"},
      {"CommentBeforeMeta", "<!-- <meta charset=big5> --><meta charset=windows-1251>", "windows-1251"},
      {"CommentClosedByItsOwnDashes", "<!--><meta charset=koi8-r>", "KOI8-R"},
      {"MetaInsideAttributeValue", "<div title='<meta charset=big5>'><meta charset=iso-8859-2>", "ISO-8859-2"},
      {"MetaInsideUnquotedNotAtTagStart", "<a href=x<meta charset=big5>", nullptr},
      {"ProcessingInstructionAndBangSkipped", "<?xml version='1.0' encoding='big5'?><!DOCTYPE x><meta charset=sjis>",
       "Shift_JIS"},
      {"EndTagAttributesSkipped", "</p title='<meta charset=big5>'><meta charset=euc-jp>", "EUC-JP"},
      {"MetaNeedsSpaceOrSlash", "<metacharset=big5><meta/charset=gbk>", "GBK"},
      {"FirstDuplicateAttributeCounts", "<meta charset=gbk charset=big5>", "GBK"},
      {"UnknownLabelThenNextMeta", "<meta charset=nonsense><meta charset=latin1>", "windows-1252"},
      {"Utf16DeclaredMeansUtf8", "<meta charset=utf-16le>", "UTF-8"},
      {"XUserDefinedMeansWindows1252", "<meta charset=x-user-defined>", "windows-1252"},
      {"CharsetAfter1024BytesIgnored", pad + "<meta charset=shift_jis>", nullptr},
      {"MetaCutAt1024Ignored", std::string(1010, ' ') + "<meta charset=shift_jis>", nullptr},
      {"UnterminatedCommentEndsScan", "<!-- <meta charset=big5>", nullptr},
      {"HttpEquivOtherThanContentType", "<meta http-equiv=refresh content='0; charset=big5'>", nullptr},
      {"NothingDeclared", "<html><head><title>x</title>", nullptr},
  };
}

class PrescanTable : public ::testing::TestWithParam<PrescanCase> {};

TEST_P(PrescanTable, FindsTheDeclaredEncoding) {
  const PrescanCase& c = GetParam();
  std::optional<Encoding> e = PrescanForEncoding(c.head);
  if (c.expected) {
    ASSERT_TRUE(e);
    EXPECT_EQ(NameOf(*e), c.expected);
  } else {
    EXPECT_FALSE(e) << NameOf(*e);
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, PrescanTable, ::testing::ValuesIn(PrescanCases()),
                         [](const ::testing::TestParamInfo<PrescanCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(MetaContent, ExtractsTheCharsetParameter) {
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      {"text/html; charset=Shift_JIS", "Shift_JIS"}, {"text/html;charset = \"euc-jp\"", "EUC-JP"},
      {"charsetx charset=gbk", "GBK"},                {"text/html; charset='big5", nullptr},
      {"text/html; charset=", nullptr},               {"text/html", nullptr},
      {"charset=koi8-r;foo", "KOI8-R"},
  };
  for (const Case& c : cases) {
    std::optional<Encoding> e = EncodingFromMetaContent(c.content);
    if (c.expected) {
      ASSERT_TRUE(e) << c.content;
      EXPECT_EQ(NameOf(*e), c.expected) << c.content;
    } else {
      EXPECT_FALSE(e) << c.content;
    }
  }
}

TEST(DocumentEncoding, BomThenTransportThenMetaThenParent) {
  const std::string meta = "<meta charset=euc-jp>";
  EXPECT_EQ(DetermineDocumentEncoding("\xEF\xBB\xBF" + meta, "shift_jis", Encoding::kGbk).encoding,
            Encoding::kUtf8);
  SniffedEncoding transport = DetermineDocumentEncoding(meta, " Shift_JIS", Encoding::kGbk);
  EXPECT_EQ(transport.encoding, Encoding::kShiftJis);
  EXPECT_EQ(transport.source, EncodingSource::kTransport);
  SniffedEncoding from_meta = DetermineDocumentEncoding(meta, "no-such-charset", Encoding::kGbk);
  EXPECT_EQ(from_meta.encoding, Encoding::kEucJp);
  EXPECT_EQ(from_meta.source, EncodingSource::kMeta);
  SniffedEncoding parent = DetermineDocumentEncoding("<p>", "", Encoding::kGbk);
  EXPECT_EQ(parent.encoding, Encoding::kGbk);
  EXPECT_EQ(parent.source, EncodingSource::kFallback);
  EXPECT_EQ(DetermineDocumentEncoding("<p>", "", Encoding::kUtf16Le).source, EncodingSource::kNone);
  SniffedEncoding none = DetermineDocumentEncoding("<p>", "", std::nullopt);
  EXPECT_FALSE(none.encoding);
  EXPECT_EQ(none.source, EncodingSource::kNone);
}

TEST(StylesheetEncoding, CharsetRuleOnlyInItsExactForm) {
  struct Case {
    const char* css;
    const char* label;  // nullptr: no rule
  };
  const Case cases[] = {
      {"@charset \"EUC-JP\";", "EUC-JP"},   {"@charset \"\";", ""},         {"@charset 'EUC-JP';", nullptr},
      {"@charset  \"EUC-JP\";", nullptr},   {"@charset \"EUC-JP\" ;", nullptr}, {"@CHARSET \"EUC-JP\";", nullptr},
      {" @charset \"EUC-JP\";", nullptr},   {"@charset \"EUC;JP\";", nullptr}, {"@charset \"EUC-JP\"", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> label = CharsetRuleLabel(c.css);
    if (c.label) {
      ASSERT_TRUE(label) << c.css;
      EXPECT_EQ(*label, c.label) << c.css;
    } else {
      EXPECT_FALSE(label) << c.css;
    }
  }
  EXPECT_EQ(DetermineStylesheetEncoding("@charset \"utf-16be\";", "", Encoding::kGbk).encoding, Encoding::kUtf8);
  EXPECT_EQ(DetermineStylesheetEncoding("a{}", "", Encoding::kShiftJis).encoding, Encoding::kShiftJis);
  EXPECT_EQ(DetermineStylesheetEncoding("a{}", "", std::nullopt).source, EncodingSource::kDefault);
}

// css-parsing-tests' stylesheet_bytes.json: the encoding each case is read in.
TEST(StylesheetEncoding, MatchesTheCssParsingTests) {
  const testing::JsonValue cases =
      testing::ReadJsonFile(std::string(WEBCRATE_TESTDATA) + "/encoding/stylesheet_bytes.json");
  ASSERT_EQ(cases.array.size() % 2, 0u);
  ASSERT_GE(cases.array.size(), 56u);
  for (size_t i = 0; i < cases.array.size(); i += 2) {
    const testing::JsonValue& input = cases.array[i];
    // U+0000-U+00FF stand for bytes; the reader gives them as UTF-8.
    std::string bytes;
    const std::string& text = input["css_bytes"].string;
    for (size_t k = 0; k < text.size(); ++k) {
      const auto b = static_cast<unsigned char>(text[k]);
      if (b < 0x80) {
        bytes.push_back(static_cast<char>(b));
      } else {
        bytes.push_back(static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(text[++k]) & 0x3F)));
      }
    }
    auto label = [&](const char* key) -> std::string {
      const testing::JsonValue* v = input.Find(key);
      return v && v->IsString() ? v->string : "";
    };
    std::optional<Encoding> environment = EncodingForLabel(label("environment_encoding"));
    SniffedEncoding e = DetermineStylesheetEncoding(bytes, label("protocol_encoding"), environment);
    ASSERT_TRUE(e.encoding);
    std::string name(NameOf(*e.encoding));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(name, cases.array[i + 1].array[1].string) << "case " << i / 2 << ": " << text;
  }
}

}  // namespace
}  // namespace webcrate::encoding
