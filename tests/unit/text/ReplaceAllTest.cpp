#include "capture/text/ReplaceAll.h"

#include <gtest/gtest.h>

namespace webcrate::text {
namespace {

TEST(ReplaceAll, EveryOccurrenceOnceLeftToRight) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {
      {"BINDING(x); BINDING(y)", "BINDING", "webcrateFontAdded", "webcrateFontAdded(x); webcrateFontAdded(y)"},
      {"Mozilla/5.0 HeadlessChrome/156.0", "HeadlessChrome", "Chrome", "Mozilla/5.0 Chrome/156.0"},
      {"aaa", "a", "aa", "aaaaaa"},      // what a replacement brings is not replaced again
      {"abab", "aba", "x", "xb"},        // overlapping occurrences: the first wins
      {"none here", "EVENT", "e", "none here"},
      {"text", "", "x", "text"},          // an empty pattern changes nothing
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.out) << c.text;
}

}  // namespace
}  // namespace webcrate::text
