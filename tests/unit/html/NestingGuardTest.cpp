#include <gtest/gtest.h>

#include "capture/html/ReferenceScanner.h"
#include "NestingGuard.h"

namespace webcrate::html {
namespace {

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(LimitNesting, LeavesOrdinaryPagesAlone) {
  // None of these nests deeper than 3 once void elements, sibling closes,
  // end tags, comments and raw text are taken into account.
  const std::string pages[] = {
      "<div><div><div></div></div></div>" + Repeat("<div></div>", 50),
      Repeat("<img src=a.png><br>", 50),
      "<ul>" + Repeat("<li>item", 50) + "</ul>",
      "<table>" + Repeat("<tr><td>a<td>b", 50) + "</table>",
      "<script>" + Repeat("<div>", 50) + "</script>",
      "<!--" + Repeat("<div>", 50) + "-->",
      "<div title='" + Repeat("<div>", 50) + "'></div>",
  };
  for (const std::string& page : pages) EXPECT_FALSE(LimitNesting(page, 4).has_value()) << page;
}

TEST(LimitNesting, TurnsTooDeepStartTagsIntoTextKeepingOffsets) {
  std::string page = Repeat("<div>", 10) + "<img src=deep.png>";
  auto limited = LimitNesting(page, 4);
  ASSERT_TRUE(limited.has_value());
  EXPECT_EQ(limited->size(), page.size());
  EXPECT_EQ(limited->substr(0, 20), Repeat("<div>", 4));
  EXPECT_EQ(limited->substr(20, 5), " div>");
}

TEST(ScanReferences, DeeplyNestedPageStillYieldsItsShallowReferences) {
  // Hundreds of thousands of nested elements: the parser would otherwise
  // take minutes; the references outside the deep part are still found.
  std::string page = "<link rel=stylesheet href=a.css><img src=first.png>" +
                     Repeat("<div>", 300000) + Repeat("</div>", 300000) + "<img src=last.png>";
  ScanResult doc = ScanReferences(page);
  std::vector<std::string> urls;
  for (const Reference& ref : doc.references) urls.push_back(ref.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"a.css", "first.png", "last.png"}));
}

}  // namespace
}  // namespace webcrate::html
