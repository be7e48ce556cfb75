#include <gtest/gtest.h>

#include "ParseParams.h"

namespace webcrate {
namespace {

struct SplitCase {
  const char* text;
  ParamList expected;
};

// "_" in the descriptions below stands for a space.
const SplitCase kCases[] = {
    {"", {""}},
    {"a", {"a", ""}},
    {"a b c", {"a", "b", "c", ""}},
    {"a   b", {"a", "b", ""}},
    {" a", {"", "a", ""}},
    {"a ", {"a", "", ""}},
    {" ", {"", "", ""}},
    {"\"My Page\" x", {"My Page", "x", ""}},
    {"\"a\"\"b\"", {"ab", ""}},
    {"ab\"c d\"e", {"abc de", ""}},
    {"\"a b", {"a b", ""}},
    {"\"\" b", {"", "b", ""}},
    {"a \"\" b", {"a", "", "b", ""}},
    {"\"T\" \"U\" \"c:\\\"", {"T", "U", "c:\\", ""}},
    {"a\tb", {"a\tb", ""}},
    // A quote is a non-space, so a space right after it separates.
    {"\"a\" b", {"a", "b", ""}},
    // Spaces inside quotes are kept, runs included.
    {"\"a  b\"  c", {"a  b", "c", ""}},
    // Non-ASCII bytes are ordinary characters.
    {"caf\xc3\xa9 \xe2\x82\xac", {"caf\xc3\xa9", "\xe2\x82\xac", ""}},
};

TEST(ParseParams, SplitsAsTheTableSays) {
  for (const SplitCase& c : kCases) {
    EXPECT_EQ(ParseParams(c.text), c.expected) << "text: [" << c.text << "]";
  }
}

TEST(ParseParams, LastEntryIsAlwaysEmptyForNonEmptyText) {
  // Every non-empty text yields at least two entries, the last one empty,
  // whatever mix of spaces, quotes and characters it holds.
  const std::string alphabet = " \"a";
  for (int length = 1; length <= 6; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 3;
    for (int n = 0; n < combinations; ++n) {
      std::string text;
      for (int i = 0, m = n; i < length; ++i, m /= 3) text += alphabet[m % 3];
      ParamList list = ParseParams(text);
      ASSERT_GE(list.size(), 2u) << "[" << text << "]";
      EXPECT_EQ(list.back(), "") << "[" << text << "]";
      for (const std::string& entry : list) {
        EXPECT_EQ(entry.find('"'), std::string::npos) << "[" << text << "]";
      }
    }
  }
}

}  // namespace
}  // namespace webcrate
