// A url() in a custom property is resolved by the browser where var()
// reads it, so the finder says which property holds each url and which
// properties are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/css/CssReferences.h"

namespace webcrate::css {
namespace {

// Pairs each url with the custom property whose value holds it, or with an empty string elsewhere.
// The nested-rule row matters most: after the inner block closes, c.png must carry neither --a nor
// --b.
TEST(CustomProperties, UrlsAreTaggedWithTheirProperty) {
  const struct {
    const char* name;
    const char* css;
    std::vector<std::pair<std::string, std::string>> expected;  // url, property
  } cases[] = {
      {"plain property", "p{background:url(a.png)}", {{"a.png", ""}}},
      {"custom property", "p{--bg: url(a.png)}", {{"a.png", "--bg"}}},
      {"inside a function", "p{--bg: image-set(url(a.png) 1x, 'b.png' 2x)}", {{"a.png", "--bg"}, {"b.png", "--bg"}}},
      {"ends at the semicolon", "p{--bg:url(a.png);background:url(b.png)}", {{"a.png", "--bg"}, {"b.png", ""}}},
      {"ends at the block", "p{--bg:url(a.png)} q{background:url(b.png)}", {{"a.png", "--bg"}, {"b.png", ""}}},
      {"nested rule after a declaration", "p{--a:url(a.png); & q{--b:url(b.png)} background:url(c.png)}",
       {{"a.png", "--a"}, {"b.png", "--b"}, {"c.png", ""}}},
      {"@property initial value", "@property --bg{syntax:'<url>';inherits:false;initial-value:url(a.png)}",
       {{"a.png", "--bg"}}},
      {"a declaration list (style attribute)", "--bg: url(a.png); color: red", {{"a.png", "--bg"}}},
      {"not a custom property", "p{-webkit-mask:url(a.png)}", {{"a.png", ""}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    // Collected in the order the scan reports them, so a missing, extra or reordered reference
    // fails too.
    for (const Reference& ref : ScanStylesheet(c.css).references) got.emplace_back(ref.url, ref.custom_property);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(CustomProperties, VarUsesAreListedOnce) {
  // The function name matches in any case and spaces around the argument are ignored. The second
  // --bg adds nothing, while bad and a bare -- are not custom property names and are left out.
  // First-use order and sorted order coincide here, so the test does not tell them apart.
  Stylesheet sheet = ScanStylesheet("p{background:var(--bg)} q{color:VAR( --fg , red);border:var(--bg)}"
                                    " r{x:var(bad)} s{y:var(--)}");
  EXPECT_EQ(sheet.var_uses, (std::vector<std::string>{"--bg", "--fg"}));
}

}  // namespace
}  // namespace webcrate::css
