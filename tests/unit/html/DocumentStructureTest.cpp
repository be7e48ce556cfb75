// Where a reference stands in the document decides how the browser reads
// it: before or after the first <base href>, inside a shadow root or an
// inert template, in an XML prolog.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "capture/html/ReferenceScanner.h"

namespace webcrate::html {
namespace {

// (url, before_base) of every reference, in document order.
std::vector<std::pair<std::string, bool>> Placed(std::string_view html, Syntax syntax = Syntax::kHtml) {
  std::vector<std::pair<std::string, bool>> out;
  for (const Reference& ref : ScanReferences(html, syntax).references) out.emplace_back(ref.url, ref.before_base);
  return out;
}

TEST(BaseOrder, OnlyTheFirstBaseWithHrefCounts) {
  const struct {
    const char* name;
    const char* html;
    std::vector<std::pair<std::string, bool>> expected;
  } cases[] = {
      {"no base", "<img src=a.png>", {{"a.png", true}}},
      {"elements on both sides",
       "<link rel=stylesheet href=a.css><style>p{background:url(b.png)}</style><base href=x/>"
       "<img src=c.png><style>@import 'd.css';</style>",
       {{"a.css", true}, {"b.png", true}, {"c.png", false}, {"d.css", false}}},
      {"a base with only target changes nothing", "<base target=_top><img src=a.png><base href=x/><img src=b.png>",
       {{"a.png", true}, {"b.png", false}}},
      {"a style attribute before the base", "<body style='background:url(a.png)'><base href=x/>",
       {{"a.png", true}}},
      {"a srcdoc frame takes its place", "<iframe srcdoc='<img src=a.png>'></iframe><base href=x/>"
                                         "<iframe srcdoc='<img src=b.png>'></iframe>",
       {{"a.png", true}, {"b.png", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Placed(c.html), c.expected) << c.name;
}

TEST(ShadowRoots, DeclarativeRootsAreScannedInertTemplatesAreNot) {
  const struct {
    const char* name;
    const char* html;
    std::vector<std::string> expected;
  } cases[] = {
      {"open root", "<div><template shadowrootmode=open><img src=a.png><link rel=stylesheet href=b.css>"
                    "<style>@import 'c.css'; p{background:url(d.png)}</style></template></div>",
       {"a.png", "b.css", "c.css", "d.png"}},
      {"closed root nested in an open one",
       "<div><template shadowrootmode=OPEN><p><template shadowrootmode=closed><img src=a.png srcset='b.png 2x'>"
       "</template></p></template></div>",
       {"a.png", "b.png"}},
      {"inert template", "<template><img src=a.png></template>", {}},
      {"unknown mode", "<div><template shadowrootmode=sideways><img src=a.png></template></div>", {}},
      {"inert template inside a root", "<div><template shadowrootmode=open><template><img src=a.png>"
                                       "</template><img src=b.png></template></div>",
       {"b.png"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> urls;
    for (const auto& [url, before] : Placed(c.html)) urls.push_back(url);
    EXPECT_EQ(urls, c.expected) << c.name;
  }
}

TEST(XmlStylesheets, FollowedOnlyInXmlDocumentsAndOnlyForCss) {
  const std::string svg_tail = "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>";
  const struct {
    const char* name;
    std::string prolog;
    Syntax syntax;
    std::vector<std::string> expected;
  } cases[] = {
      {"double quotes", "<?xml-stylesheet href=\"a.css\" type=\"text/css\"?>", Syntax::kXml, {"a.css"}},
      {"single quotes, no type", "<?xml-stylesheet href='b.css'?>", Syntax::kXml, {"b.css"}},
      {"type first, spaces around =", "<?xml-stylesheet type = 'text/css' href = 'c.css' ?>", Syntax::kXml, {"c.css"}},
      {"an XSLT sheet", "<?xml-stylesheet href='t.xsl' type='text/xsl'?>", Syntax::kXml, {}},
      {"an alternate sheet, fetched though not applied", "<?xml-stylesheet href='d.css' alternate='yes'?>", Syntax::kXml, {"d.css"}},
      {"another instruction", "<?xml-stylesheets href='e.css'?>", Syntax::kXml, {}},
      {"served as HTML", "<?xml-stylesheet href='f.css'?>", Syntax::kHtml, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> urls;
    for (const Reference& ref : ScanReferences("<?xml version='1.0'?>" + c.prolog + svg_tail, c.syntax).references) {
      EXPECT_EQ(ref.kind, ReferenceKind::kStylesheet) << c.name;
      urls.push_back(ref.url);
    }
    EXPECT_EQ(urls, c.expected) << c.name;
  }
  // After the root element an instruction is no stylesheet link.
  EXPECT_TRUE(ScanReferences(svg_tail + "<?xml-stylesheet href='late.css'?>", Syntax::kXml).references.empty());
}

TEST(CustomProperties, InlineStylesReportDeclarationsAndUses) {
  ScanResult doc = ScanReferences(
      "<style>:root{--bg:url(a.png);color:red} p{background:var(--bg)}</style><base href=x/>"
      "<p style='--icon: url(b.png); background: var( --icon ), var(--bg)'>");
  ASSERT_EQ(doc.references.size(), 2u);
  EXPECT_EQ(doc.references[0].custom_property, "--bg");
  EXPECT_EQ(doc.references[1].custom_property, "--icon");
  EXPECT_EQ(doc.var_uses, (std::vector<std::pair<std::string, bool>>{{"--bg", true}, {"--icon", false}, {"--bg", false}}));
}

}  // namespace
}  // namespace webcrate::html
