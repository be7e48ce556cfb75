/*
 * Checks ParseSrcset in three ways: against the cases of a JSON file, against a table written out
 * here, and with very long or odd input. The JSON cases give descriptors as numbers under a
 * letter, so the parsed descriptor text is turned into the same letter-to-number form before
 * comparing. The table compares url and descriptor as exact text, which also pins spelling such as
 * "1e-999x". Both compare whole lists, so a missing, extra or reordered candidate fails.
 */
#include "capture/html/Srcset.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "JsonReader.h"

namespace webcrate::html {
namespace {

using testing::JsonValue;

std::vector<std::string> Urls(const std::vector<SrcsetCandidate>& candidates) {
  std::vector<std::string> out;
  for (const SrcsetCandidate& c : candidates) out.push_back(c.url);
  return out;
}

// Our descriptor text ("300w 200h", "2x", "") as descriptor letter -> value.
std::map<char, double> DescriptorValues(const std::string& text) {
  std::map<char, double> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string d = text.substr(start, end - start);
    // The last character is the key and the rest the number, so "300w" stores 300 under 'w'.
    // Pieces must be separated by exactly one space, because an empty piece has no last character
    // to read.
    out[d.back()] = std::stod(d.substr(0, d.size() - 1));
    // After the last piece this lands one past the end, which stops the loop: for "300w 200h"
    // start goes 0, 5, 10.
    start = end + 1;
  }
  return out;
}

TEST(SrcsetVectors, EveryCaseYieldsTheValidCandidatesInOrder) {
  const JsonValue cases = testing::ReadJsonFile(std::string(WEBCRATE_TESTDATA) + "/srcset/cases.json");
  ASSERT_TRUE(cases.IsArray());
  int passed = 0;
  for (const JsonValue& c : cases.array) {
    const std::string& input = c["input"].string;
    SCOPED_TRACE(input);
    const std::vector<SrcsetCandidate> got = ParseSrcset(input);
    std::vector<std::string> want;
    for (const JsonValue& u : c["candidate_urls"].array) want.push_back(u.string);
    const bool urls_ok = Urls(got) == want;
    EXPECT_EQ(Urls(got), want);

    bool descriptors_ok = urls_ok;
    const std::vector<JsonValue>& expected = c["candidates"].array;
    // got[i] is indexed by the expected list, so the loop runs only once the urls have matched,
    // and it relies on "candidates" and "candidate_urls" having the same length in each case.
    for (size_t i = 0; urls_ok && i < expected.size(); ++i) {
      std::map<char, double> want_values;
      for (const char letter : {'w', 'x', 'h'}) {
        // A letter the case lacks stays out of the map, so an absent descriptor differs from one
        // with value 0.
        if (expected[i].Has(std::string(1, letter))) want_values[letter] = expected[i][std::string(1, letter)].number;
      }
      const std::map<char, double> got_values = DescriptorValues(got[i].descriptor);
      if (got_values != want_values) descriptors_ok = false;
      EXPECT_EQ(got_values, want_values) << "descriptor \"" << got[i].descriptor << "\"";
    }
    if (urls_ok && descriptors_ok) ++passed;
  }
  std::cout << "srcset/cases.json: " << passed << " of " << cases.array.size() << " passed\n";
  // The exact count makes the test fail when cases vanish from the file, not only when one
  // mismatches; adding passing cases means raising it.
  EXPECT_EQ(passed, 235);
}

struct SrcsetCase {
  // Becomes the suffix of the test's name, so it must be unique within the table and hold only
  // characters GoogleTest allows there.
  const char* name;
  std::string input;
  std::vector<std::pair<std::string, std::string>> want;  // url, descriptor
};

// Shown by --gtest_list_tests and in failures instead of the bytes.
void PrintTo(const SrcsetCase& c, std::ostream* os) { *os << c.name; }

class Srcset : public ::testing::TestWithParam<SrcsetCase> {};

TEST_P(Srcset, Candidates) {
  const SrcsetCase& c = GetParam();
  std::vector<std::pair<std::string, std::string>> got;
  for (const SrcsetCandidate& candidate : ParseSrcset(c.input)) got.emplace_back(candidate.url, candidate.descriptor);
  EXPECT_EQ(got, c.want);
}

// Whitespace decides what a comma means: in "a.png,,, b.png" the commas end the url and two
// candidates result, while "a.png,,,b.png" is one url. A candidate with a bad descriptor is
// dropped without affecting its neighbours, so "a.png 1q, b.png 0w, c.png 2x" leaves just c.png.
INSTANTIATE_TEST_SUITE_P(
    Attributes, Srcset,
    ::testing::Values(
        SrcsetCase{"Densities", "a.png, a@2x.png 2x,a@3x.png 3x", {{"a.png", ""}, {"a@2x.png", "2x"}, {"a@3x.png", "3x"}}},
        SrcsetCase{"WidthsWithSpacing", "\n  s.jpg  480w ,\n  l.jpg 1080w\n", {{"s.jpg", "480w"}, {"l.jpg", "1080w"}}},
        SrcsetCase{"CommaInsideUrl", "data:image/png;base64,AAAA 1x", {{"data:image/png;base64,AAAA", "1x"}}},
        SrcsetCase{"TrailingCommasEndTheUrl", "a.png,,, b.png", {{"a.png", ""}, {"b.png", ""}}},
        SrcsetCase{"InnerCommasStayInTheUrl", "a.png,,,b.png", {{"a.png,,,b.png", ""}}},
        SrcsetCase{"InvalidCandidateDropped", "a.png 1q, b.png 0w, c.png 2x", {{"c.png", "2x"}}},
        SrcsetCase{"WidthAndHeight", "a.png 100w 50h", {{"a.png", "100w 50h"}}},
        SrcsetCase{"HugeWidthIsStillValid", "a.png 99999999999999999999999999w", {{"a.png", "99999999999999999999999999w"}}},
        SrcsetCase{"HugeDensityIsInvalid", "a.png 1e999x, b.png 1e-999x", {{"b.png", "1e-999x"}}},
        SrcsetCase{"ParensHideCommas", "a.png (x, y) , b.png", {{"b.png", ""}}},
        SrcsetCase{"OnlySeparators", " , \t,\n", {}}),
    [](const ::testing::TestParamInfo<SrcsetCase>& param) { return param.param.name; });

TEST(Srcset, LongOrOddInputsDoNotCrash) {
  EXPECT_EQ(ParseSrcset(std::string(100000, '(')).size(), 1u);  // the whole value is one url
  // After "a " the parentheses are descriptor text instead of a url, and as they never close, the
  // candidate is dropped.
  EXPECT_TRUE(ParseSrcset("a " + std::string(100000, '(')).empty());
  std::string bytes;
  // Covers every byte value, including NUL, the separators and bytes that are not valid UTF-8.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_NO_THROW(ParseSrcset(bytes + " " + bytes + "," + bytes));
}

}  // namespace
}  // namespace webcrate::html
