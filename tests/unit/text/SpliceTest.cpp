#include "capture/text/Splice.h"

#include "capture/text/ReleasedPages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace webcrate::text {
namespace {

TEST(ApplySplices, EditsExactlyTheGivenRanges) {
  const std::string text = "abcdef";
  const struct {
    const char* name;
    std::vector<Splice> splices;
    const char* out;
  } cases[] = {
      {"none", {}, "abcdef"},
      {"replace", {{1, 3, "XY"}}, "aXYdef"},
      {"remove", {{2, 4, ""}}, "abef"},
      {"insert", {{3, 3, "--"}}, "abc--def"},
      {"insert at the start", {{0, 0, ">"}}, ">abcdef"},
      {"insert at the end", {{6, 6, "!"}}, "abcdef!"},
      {"whole text", {{0, 6, "z"}}, "z"},
      {"in any order", {{4, 5, "E"}, {0, 1, "A"}, {2, 3, "C"}}, "AbCdEf"},
      {"adjacent", {{0, 2, "1"}, {2, 4, "2"}, {4, 6, "3"}}, "123"},
      // A splice that overlaps an earlier one is skipped, not merged.
      {"overlapping", {{1, 4, "X"}, {2, 5, "Y"}}, "aXef"},
      {"inside another", {{1, 5, "X"}, {2, 3, "Y"}}, "aXf"},
      // Splices outside the text or backwards are skipped; the rest apply.
      {"past the end", {{4, 7, "X"}, {0, 1, "A"}}, "Abcdef"},
      {"starts past the end", {{7, 7, "X"}}, "abcdef"},
      {"end before begin", {{4, 2, "X"}, {5, 6, "F"}}, "abcdeF"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplySplices(text, c.splices), c.out) << c.name;
}

// An insertion at the very place a removal starts (a <base> added right
// after <head>, where a removed <meta> begins) must survive whichever order
// the two come in.
TEST(ApplySplices, InsertionWhereARemovalStartsKeepsBoth) {
  const std::string text = "<head><meta x></head>";
  const Splice removal{6, 14, ""};
  const Splice insertion{6, 6, "<base>"};
  EXPECT_EQ(ApplySplices(text, {insertion, removal}), "<head><base></head>");
  EXPECT_EQ(ApplySplices(text, {removal, insertion}), "<head><base></head>");
}

// Consuming the text gives its memory back as the copy goes, and given-back
// pages read as zeros: any byte read after that would show in the result.
TEST(ApplySplices, ConsumingTheTextGivesTheSameResult) {
  std::string big(5 * kReleaseStep + 12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  const std::vector<std::vector<Splice>> cases = {
      {},
      {{0, 0, "<meta>"}},
      {{10, 20, ""}, {kReleaseStep - 3, kReleaseStep + 3, "across a step"}, {big.size(), big.size(), "!"}},
      // A skipped splice inside a range already copied.
      {{3 * kReleaseStep, 4 * kReleaseStep, "X"}, {3 * kReleaseStep + 5, 3 * kReleaseStep + 9, "Y"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string expected = ApplySplices(std::string_view(big), cases[i]);
    std::string consumed = big;
    EXPECT_EQ(ApplySplices(std::move(consumed), cases[i]), expected) << "case " << i;
    EXPECT_TRUE(consumed.empty()) << "case " << i;  // NOLINT(bugprone-use-after-move): emptied on purpose
  }
}

}  // namespace
}  // namespace webcrate::text
