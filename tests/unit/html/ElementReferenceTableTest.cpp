#include <gtest/gtest.h>

#include "capture/html/ReferenceScanner.h"

namespace webcrate::html {
namespace {

using K = ReferenceKind;

struct ScanCase {
  const char* name;
  const char* html;
  std::vector<std::pair<K, std::string>> expected;
};

std::vector<std::pair<K, std::string>> Found(std::string_view html) {
  std::vector<std::pair<K, std::string>> out;
  for (const Reference& ref : ScanReferences(html).references) out.emplace_back(ref.kind, ref.url);
  return out;
}

const ScanCase kCases[] = {
    {"Stylesheets", "<link rel=stylesheet href=a.css><link rel='alternate stylesheet' href=b.css>"
                    "<link rel=STYLESHEET href=' c.css '><link rel=canonical href=no.html>",
     {{K::kStylesheet, "a.css"}, {K::kStylesheet, "b.css"}, {K::kStylesheet, "c.css"}}},
    {"IconsAndPreloads",
     "<link rel='shortcut icon' href=f.ico><link rel=apple-touch-icon href=t.png>"
     "<link rel=preload as=font href=f.woff2><link rel=preload as=style href=p.css>"
     "<link rel=preload as=image href=i.png imagesrcset='i2.png 2x'><link rel=modulepreload href=m.js>"
     "<link rel=preload as=fetch href=no.json><link rel=dns-prefetch href=//no.example>",
     {{K::kIcon, "f.ico"}, {K::kIcon, "t.png"}, {K::kFont, "f.woff2"}, {K::kStylesheet, "p.css"},
      {K::kImage, "i.png"}, {K::kImage, "i2.png"}, {K::kScript, "m.js"}}},
    {"Images", "<img src=a.png srcset='b.png 2x, c.png 3x'><picture><source srcset='d.webp 1x'>"
               "<img src=e.png></picture><input type=IMAGE src=f.png><input type=text src=no.png>"
               "<video poster=g.png><source src=no.mp4><track src=no.vtt></video><audio src=no.mp3>",
     {{K::kImage, "a.png"}, {K::kImage, "b.png"}, {K::kImage, "c.png"}, {K::kImage, "d.webp"},
      {K::kImage, "e.png"}, {K::kImage, "f.png"}, {K::kImage, "g.png"}}},
    {"FramesObjectsScripts", "<iframe src=f.html></iframe><script src=s.js></script>"
                             "<object data=o.svg></object><embed src=e.svg><a href=no.html>x</a>",
     {{K::kFrame, "f.html"}, {K::kScript, "s.js"}, {K::kObject, "o.svg"}, {K::kObject, "e.svg"}}},
    {"LegacyBackgroundAndInlineCss",
     "<body background=b.png><table background=t.png><tr><td background=c.png style='background:url(s.png)'>"
     "</table><style>@import 'i.css'; p{background:url(p.png)}</style>",
     {{K::kImage, "b.png"}, {K::kImage, "t.png"}, {K::kImage, "s.png"}, {K::kImage, "c.png"},
      {K::kStylesheet, "i.css"}, {K::kImage, "p.png"}}},
    {"SrcdocFramesAreReadInPlace",
     "<iframe srcdoc=\"<link rel=stylesheet href=s.css><img src='i.png'><iframe srcdoc='<img src=&amp;quot;j.png&amp;quot;>'></iframe>\" src=no.html></iframe>",
     {{K::kStylesheet, "s.css"}, {K::kImage, "i.png"}, {K::kImage, "j.png"}}},
    {"Svg", "<svg><image href=i.png /><image xlink:href=j.png /><use href='#local'/>"
            "<use href='sprite.svg#a'/></svg>",
     {{K::kImage, "i.png"}, {K::kImage, "j.png"}, {K::kSvgUse, "sprite.svg#a"}}},
    {"NoscriptIsReadTemplatesAreNot",
     "<noscript><link rel=stylesheet href=n.css><img src=n.png></noscript>"
     "<template><img src=no.png></template>",
     {{K::kStylesheet, "n.css"}, {K::kImage, "n.png"}}},
    {"EntitiesDecodedEmptyDropped", "<img src='a&amp;b.png'><img src=''><img src='  '>",
     {{K::kImage, "a&b.png"}}},
};

TEST(ScanReferences, FindsEveryKindOfReference) {
  for (const ScanCase& c : kCases) EXPECT_EQ(Found(c.html), c.expected) << c.name;
}

TEST(ScanReferences, ReportsTheEditsAnArchiveNeeds) {
  const std::string html =
      "<!DOCTYPE html><html><head><meta charset=windows-1252><title>T &amp; U</title>"
      "<base href=\"sub/\"><base href=\"ignored/\">"
      "<meta http-equiv=Content-Security-Policy content=\"default-src 'self'\">"
      "<script src=s.js integrity=\"sha-x\"></script></head><body id=top><p id=x>"
      "<i id=xxwebcrate-sprite-2></i><i id=webcrate-sprite-1-a></i><i id=xwebcrate-spritex></i></body></html>";
  ScanResult doc = ScanReferences(html);
  EXPECT_EQ(doc.title, "T & U");
  EXPECT_EQ(doc.declared_charset, "windows-1252");
  ASSERT_TRUE(doc.base_href.has_value());
  EXPECT_EQ(*doc.base_href, "sub/");
  EXPECT_EQ(html.substr(doc.base_href_value.begin, doc.base_href_value.end - doc.base_href_value.begin),
            "\"sub/\"");
  EXPECT_EQ(html.substr(0, doc.head_insert_offset), "<!DOCTYPE html><html><head>");
  EXPECT_EQ(ApplySplices(html, doc.removals),
            "<!DOCTYPE html><html><head><meta charset=windows-1252><title>T &amp; U</title>"
            "<base href=\"sub/\"><base href=\"ignored/\"><script src=s.js></script></head>"
            "<body id=top><p id=x><i id=xxwebcrate-sprite-2></i><i id=webcrate-sprite-1-a></i>"
            "<i id=xwebcrate-spritex></i></body></html>");
  // Only ids an inlined sprite's prefix could run into are kept.
  EXPECT_EQ(doc.sprite_like_ids, (std::vector<std::string>{"xxwebcrate-sprite-2", "webcrate-sprite-1-a"}));
}

TEST(ScanReferences, DeclaredCharset) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF<meta charset=latin1>", "utf-8"},  // a BOM wins
      {"<meta charset=' Shift_JIS '>", "shift_jis"},
      {"<meta http-equiv=content-type content='text/html; charset=\"koi8-r\"'>", "koi8-r"},
      {"<p>none</p>", ""},
  };
  for (const auto& [html, charset] : cases) EXPECT_EQ(ScanReferences(html).declared_charset, charset) << html;
}

TEST(ScanReferences, InsertsAfterTheDoctypeWhenThereIsNoHead) {
  const std::string html = "  <!doctype html>\n<p>text";
  EXPECT_EQ(html.substr(0, ScanReferences(html).head_insert_offset), "  <!doctype html>");
}

}  // namespace
}  // namespace webcrate::html
