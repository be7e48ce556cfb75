#include <gtest/gtest.h>

#include <map>
#include <string>

#include "JsonReader.h"
#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {
namespace {

// Label -> canonical name, as the WHATWG file lists them.
std::map<std::string, std::string> LabelsFromJson() {
  std::map<std::string, std::string> labels;
  const testing::JsonValue groups = testing::ReadJsonFile(std::string(WEBCRATE_TESTDATA) + "/encoding/encodings.json");
  for (const testing::JsonValue& group : groups.array) {
    for (const testing::JsonValue& e : group["encodings"].array) {
      for (const testing::JsonValue& label : e["labels"].array) labels[label.string] = e["name"].string;
    }
  }
  return labels;
}

TEST(EncodingLabels, EveryLabelOfTheStandardNamesItsEncoding) {
  const std::map<std::string, std::string> labels = LabelsFromJson();
  ASSERT_GT(labels.size(), 200u);
  for (const auto& [label, name] : labels) {
    std::optional<Encoding> e = EncodingForLabel(label);
    ASSERT_TRUE(e.has_value()) << label;
    EXPECT_EQ(NameOf(*e), name) << label;
  }
}

TEST(EncodingLabels, TableHoldsNoLabelBeyondTheStandard) {
  const std::map<std::string, std::string> labels = LabelsFromJson();
  EXPECT_EQ(AllLabels().size(), labels.size());
  for (const LabelEntry& entry : AllLabels()) {
    auto it = labels.find(std::string(entry.label));
    ASSERT_NE(it, labels.end()) << entry.label;
    EXPECT_EQ(NameOf(entry.encoding), it->second) << entry.label;
  }
}

TEST(EncodingLabels, LookupTrimsAsciiWhitespaceAndIgnoresCase) {
  struct Case {
    const char* label;
    const char* name;  // nullptr: unknown
  };
  const Case cases[] = {
      {"latin1", "windows-1252"},       {"US-ASCII", "windows-1252"},    {" iso-8859-1\t", "windows-1252"},
      {"\n\f\rGB2312 ", "GBK"},          {"SJIS", "Shift_JIS"},            {"x-sjis", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},     {"iso-2022-kr", "replacement"},   {"hz-gb-2312", "replacement"},
      {"utf-16", "UTF-16LE"},           {"UTF-16BE", "UTF-16BE"},         {"x-user-defined", "x-user-defined"},
      {"utf8", "UTF-8"},                {"utf-7", nullptr},               {"", nullptr},
      {"utf-8\v", nullptr},             {"\xC2\xA0utf-8", nullptr},       {"utf 8", nullptr},
      {"iso-8859-1;", nullptr},         {"big5-hkscs", "Big5"},           {"x-euc-jp", "EUC-JP"},
  };
  for (const Case& c : cases) {
    std::optional<Encoding> e = EncodingForLabel(c.label);
    if (c.name) {
      ASSERT_TRUE(e) << '"' << c.label << '"';
      EXPECT_EQ(NameOf(*e), c.name) << '"' << c.label << '"';
    } else {
      EXPECT_FALSE(e) << '"' << c.label << '"';
    }
  }
}

TEST(EncodingLabels, OutputEncodingAndAsciiCompatibility) {
  EXPECT_EQ(OutputEncodingOf(Encoding::kUtf16Le), Encoding::kUtf8);
  EXPECT_EQ(OutputEncodingOf(Encoding::kUtf16Be), Encoding::kUtf8);
  EXPECT_EQ(OutputEncodingOf(Encoding::kReplacement), Encoding::kUtf8);
  EXPECT_EQ(OutputEncodingOf(Encoding::kShiftJis), Encoding::kShiftJis);
  EXPECT_FALSE(IsAsciiCompatible(Encoding::kIso2022Jp));
  EXPECT_FALSE(IsAsciiCompatible(Encoding::kUtf16Be));
  EXPECT_TRUE(IsAsciiCompatible(Encoding::kEucJp));
}

}  // namespace
}  // namespace webcrate::encoding
