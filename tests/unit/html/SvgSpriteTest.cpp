#include "capture/html/SvgSprite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace webcrate::html {
namespace {

// The content copied into a page for `<use href="icons.svg#a">`: the
// sprite's own ids and the references between them renamed together, so
// they neither clash with the page's ids nor stop pointing at each other.
TEST(PrefixedSpriteContent, RenamesIdsAndTheirReferencesTogether) {
  const struct {
    const char* name;
    std::string svg;
    std::optional<std::string> content;
  } cases[] = {
      {"ids, href and url()",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs><linearGradient id=\"g\"/></defs>"
       "<symbol id=\"a\"><rect fill=\"url(#g)\"/></symbol><symbol id=\"b\"><use href=\"#a\"/></symbol></svg>",
       "<defs><linearGradient id=\"p-g\"/></defs>"
       "<symbol id=\"p-a\"><rect fill=\"url(#p-g)\"/></symbol><symbol id=\"p-b\"><use href=\"#p-a\"/></symbol>"},
      {"xlink:href",
       "<svg><symbol id=a><use xlink:href='#a'/></symbol></svg>",
       "<symbol id=\"p-a\"><use xlink:href=\"#p-a\"/></symbol>"},
      {"every url() of a value",
       "<svg><path style=\"fill:url(#g);stroke:url(#h)\" mask=\"url(#m)\"/></svg>",
       "<path style=\"fill:url(#p-g);stroke:url(#p-h)\" mask=\"url(#p-m)\"/>"},
      {"references to other files kept",
       "<svg><use href=\"other.svg#a\"/><image href=\"pic.png\"/><a href=\"http://x.test/#y\">l</a></svg>",
       "<use href=\"other.svg#a\"/><image href=\"pic.png\"/><a href=\"http://x.test/#y\">l</a>"},
      {"nested svg renamed, not the root",
       "<svg id=\"root\" viewBox=\"0 0 1 1\"><svg id=\"inner\"><use href=\"#inner\"/></svg></svg>",
       "<svg id=\"p-inner\"><use href=\"#p-inner\"/></svg>"},
      {"character references kept escaped",
       "<svg><g id=\"a&amp;b\"/></svg>",
       "<g id=\"p-a&amp;b\"/>"},
      {"text and comments as they were",
       "<svg>\n  <!-- icons -->\n  <title>Set</title>\n  <g id=\"x\">&lt;</g>\n</svg>",
       "\n  <!-- icons -->\n  <title>Set</title>\n  <g id=\"p-x\">&lt;</g>\n"},
      // Only the root <svg>'s content: nothing before or after it.
      {"nothing outside the root",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE svg>\n<!-- before --><svg><g id=\"a\"/></svg>\n<!-- after --><p id=\"z\">",
       "<g id=\"p-a\"/>"},
      {"root left open", "<svg><g id=\"a\"/>", "<g id=\"p-a\"/>"},
      {"empty root", "<svg></svg>", ""},
      {"no svg element", "<html><body><p id=\"a\">x</p></body></html>", std::nullopt},
      {"not markup at all", "\x89PNG\r\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PrefixedSpriteContent(c.svg, "p-"), c.content) << c.name;
}

// A url() may quote its reference or pad it with spaces; renaming the id
// but not such a reference leaves the icon without its gradient or mask.
TEST(PrefixedSpriteContent, QuotedAndSpacedUrlReferencesRenamed) {
  EXPECT_EQ(PrefixedSpriteContent("<svg><rect fill=\"url('#g')\" stroke='url(\"#h\")' mask=\"url( #m )\"/></svg>", "p-"),
            "<rect fill=\"url('#p-g')\" stroke=\"url(&quot;#p-h&quot;)\" mask=\"url( #p-m )\"/>");
}

}  // namespace
}  // namespace webcrate::html
