#include "capture/text/ReleasedPages.h"

#include <gtest/gtest.h>

#include <string>

namespace webcrate::text {
namespace {

// Pages given back read as zeros: a growth that gave back a page before
// copying it, or copied too little, would show in the bytes.
TEST(AppendGrowing, KeepsEveryByteThroughEachGrowth) {
  std::string expected, grown;
  size_t growths = 0;
  for (size_t i = 0; expected.size() < 6 * kReleaseStep; ++i) {
    const std::string piece(1 + i % 5000, static_cast<char>('a' + i % 26));
    const size_t capacity = grown.capacity();
    expected += piece;
    AppendGrowing(grown, piece);
    if (grown.capacity() != capacity) ++growths;
    ASSERT_EQ(grown.size(), expected.size());
  }
  EXPECT_EQ(grown, expected);
  EXPECT_GT(growths, 3u);  // the pieces did take it through several growths
}

}  // namespace
}  // namespace webcrate::text
