#include "capture/css/CssReferences.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace webcrate::css {
namespace {

using K = ReferenceKind;

struct Expected {
  K kind;
  std::string url;
  bool operator==(const Expected& o) const { return kind == o.kind && url == o.url; }
};

std::ostream& operator<<(std::ostream& os, const Expected& e) {
  static const char* const kNames[] = {"import", "font-face", "image-set", "other"};
  return os << kNames[static_cast<int>(e.kind)] << ":" << e.url;
}

struct SheetCase {
  const char* name;
  std::string css;
  std::vector<Expected> want;
};

// Shown by --gtest_list_tests and in failures instead of the bytes.
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

std::vector<Expected> Found(std::string_view css) {
  std::vector<Expected> out;
  for (const Reference& r : ScanStylesheet(css).references) out.push_back({r.kind, r.url});
  return out;
}

class References : public ::testing::TestWithParam<SheetCase> {};

TEST_P(References, FindsExactlyTheseUrls) {
  const SheetCase& c = GetParam();
  EXPECT_EQ(Found(c.css), c.want) << c.css;
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, References,
    ::testing::Values(
        // @import in its forms; only the first url of the prelude is the sheet.
        SheetCase{"ImportString", "@import \"a.css\";", {{K::kImport, "a.css"}}},
        SheetCase{"ImportSingleQuotes", "@import 'a.css' screen;", {{K::kImport, "a.css"}}},
        SheetCase{"ImportUrl", "@import url(a.css);", {{K::kImport, "a.css"}}},
        SheetCase{"ImportQuotedUrl", "@import url( \"a.css\" ) print;", {{K::kImport, "a.css"}}},
        SheetCase{"ImportUpperCase", "@IMPORT URL(a.css);", {{K::kImport, "a.css"}}},
        SheetCase{"ImportAfterComment", "@import/**/'a.css';", {{K::kImport, "a.css"}}},
        SheetCase{"ImportWithLayerAndSupports", "@import url(a.css) layer(x) supports(display:grid);",
                  {{K::kImport, "a.css"}}},
        SheetCase{"ImportAfterRules", "p{color:red}\n@import 'late.css';", {{K::kImport, "late.css"}}},
        SheetCase{"SeveralImports", "@charset \"utf-8\";@import 'a.css';@import url(b.css);",
                  {{K::kImport, "a.css"}, {K::kImport, "b.css"}}},
        SheetCase{"ImportInsideMediaIsIgnored", "@media print{@import url(x.css);p{a:url(y.png)}}", {{K::kOther, "y.png"}}},
        // Other at-rule preludes name things with urls but load nothing.
        SheetCase{"NamespaceIsNotAResource", "@namespace svg url(http://www.w3.org/2000/svg);p{a:url(a.png)}",
                  {{K::kOther, "a.png"}}},
        SheetCase{"DocumentRulePrelude", "@-moz-document url(http://a/), url-prefix(x){p{a:url(\"b.png\")}}",
                  {{K::kOther, "b.png"}}},
        SheetCase{"ImportConditionUrlIgnored", "@import 'a.css' supports(background:url(no.png));",
                  {{K::kImport, "a.css"}}},
        SheetCase{"PreludeEndsWithEnclosingBlock", "@media x{p{@foo url(no.png)} q{a:url(q.png)}}",
                  {{K::kOther, "q.png"}}},
        SheetCase{"ImportWithoutTarget", "@import screen; p{background:url(b.png)}", {{K::kOther, "b.png"}}},
        // Plain url() anywhere, including nested blocks.
        SheetCase{"BackgroundUrl", "p{background:url(a.png) no-repeat}", {{K::kOther, "a.png"}}},
        SheetCase{"QuotedUrl", "p{background:url('a b.png')}", {{K::kOther, "a b.png"}}},
        SheetCase{"NestedMedia", "@media screen{@supports (x:y){p{cursor:url(c.cur),auto}}}",
                  {{K::kOther, "c.cur"}}},
        SheetCase{"SeveralInOneDeclaration", "p{background:url(a.png),url(\"b.png\"),url( c.png )}",
                  {{K::kOther, "a.png"}, {K::kOther, "b.png"}, {K::kOther, "c.png"}}},
        SheetCase{"StyleAttribute", "background: url(x.png); list-style: url(y.png)",
                  {{K::kOther, "x.png"}, {K::kOther, "y.png"}}},
        SheetCase{"SrcFunction", "p{background:src(\"s.png\")}", {{K::kOther, "s.png"}}},
        // Things that look like urls but are not.
        SheetCase{"UrlInComment", "/* url(no.png) */p{}/* @import 'no.css'; */", {}},
        SheetCase{"UrlInString", "p{content:\"url(no.png)\"}", {}},
        SheetCase{"UrlWithSpaceBeforeParen", "p{background:url (no.png)}", {}},
        SheetCase{"EmptyUrls", "p{a:url();b:url(\"\");c:url( '' )}@import '';", {}},
        SheetCase{"BadUrlThenGood", "p{a:url(no pe.png);b:url(ok.png)}", {{K::kOther, "ok.png"}}},
        SheetCase{"BadUrlWithQuote", "p{a:url(no'pe.png) url(ok.png)}", {{K::kOther, "ok.png"}}},
        SheetCase{"BadStringInUrl", "p{a:url('no\npe);b:url(ok.png)}", {{K::kOther, "ok.png"}}},
        SheetCase{"BadStringSwallowsTheRest", "p{a:url('no\npe') url(hidden.png)}", {}},
        SheetCase{"QuotedUrlWithTrailingJunk", "p{a:url(x.png)} q{a: url( \"y.png\" junk)}",
                  {{K::kOther, "x.png"}, {K::kOther, "y.png"}}},
        // Escapes are resolved in the reported url.
        SheetCase{"HexEscape", "p{a:url(a\\2e png)}", {{K::kOther, "a.png"}}},
        SheetCase{"EscapedParenAndSpace", "p{a:url(a\\)\\ b.png)}", {{K::kOther, "a) b.png"}}},
        SheetCase{"EscapedQuoteInString", "p{a:url(\"a\\\"b.png\")}", {{K::kOther, "a\"b.png"}}},
        SheetCase{"EscapedNewlineInString", "@import 'a\\\nb.css';", {{K::kImport, "ab.css"}}},
        SheetCase{"EscapedFunctionName", "p{a:\\75 rl(e.png)}", {{K::kOther, "e.png"}}},
        SheetCase{"UnclosedUrlAtEof", "p{a:url(eof.png", {{K::kOther, "eof.png"}}},
        // @font-face src lists.
        SheetCase{"FontFaceFormats",
                  "@font-face{font-family:F;src:local(\"F Regular\"),local(FReg),url(f.woff2) format(\"woff2\"),"
                  "url('f.woff') format('woff'),url(f.ttf)format(\"truetype\")}",
                  {{K::kFontFace, "f.woff2"}, {K::kFontFace, "f.woff"}, {K::kFontFace, "f.ttf"}}},
        SheetCase{"FontFaceOtherDescriptorFirst",
                  "@font-face { font-display: swap; SRC: url(a.woff) tech(variations); unicode-range: U+0-7F }",
                  {{K::kFontFace, "a.woff"}}},
        SheetCase{"FontFaceInMedia", "@media screen{@font-face{src:url(m.woff)}p{background:url(p.png)}}",
                  {{K::kFontFace, "m.woff"}, {K::kOther, "p.png"}}},
        SheetCase{"FontFaceEndsAtItsBlock", "@font-face{src:url(a.woff)} p{background:url(b.png)}",
                  {{K::kFontFace, "a.woff"}, {K::kOther, "b.png"}}},
        SheetCase{"FontFacePreludeEndsAtSemicolon", "@font-face; p{background:url(b.png)}", {{K::kOther, "b.png"}}},
        SheetCase{"UrlInsideLocalIsSkipped", "@font-face{src:local(url(no.woff)),url(yes.woff)}",
                  {{K::kFontFace, "yes.woff"}}},
        // image-set candidates: bare strings and url()s, but not strings in
        // nested functions such as type().
        SheetCase{"ImageSetStrings", "p{background-image:image-set(\"a.png\" 1x,\"a-2x.png\" 2x)}",
                  {{K::kImageSet, "a.png"}, {K::kImageSet, "a-2x.png"}}},
        SheetCase{"WebkitImageSetUrls", "p{background:-webkit-image-set(url(a.png) 1x,url(\"b.png\") 2x)}",
                  {{K::kImageSet, "a.png"}, {K::kImageSet, "b.png"}}},
        SheetCase{"ImageSetTypeIsNotAUrl", "p{a:image-set('a.avif' type('image/avif'),'a.jpg' type('image/jpeg'))}",
                  {{K::kImageSet, "a.avif"}, {K::kImageSet, "a.jpg"}}},
        SheetCase{"UrlAfterImageSet", "p{a:image-set('a.png' 1x),url(b.png)}",
                  {{K::kImageSet, "a.png"}, {K::kOther, "b.png"}}},
        // Nesting recovery: stray closers are ignored, unclosed blocks run to the end.
        SheetCase{"StrayClosers", "] ) p{a:url(a.png)} } @import 'x.css';",
                  {{K::kOther, "a.png"}, {K::kImport, "x.css"}}},
        SheetCase{"UnclosedParenHidesImport", "p{a:(} @import 'x.css'; b:url(b.png)",
                  {{K::kOther, "b.png"}}}),
    [](const ::testing::TestParamInfo<SheetCase>& param) { return param.param.name; });

TEST(References, RangesCoverTheUrlToken) {
  const std::string css = "@import 'a.css'; p{background:url( b.png ) url(\"c.png\")}";
  const std::vector<Reference> refs = ScanStylesheet(css).references;
  ASSERT_EQ(refs.size(), 3u);
  auto text = [&](const Reference& r) { return css.substr(r.begin, r.end - r.begin); };
  EXPECT_EQ(text(refs[0]), "'a.css'");
  EXPECT_EQ(text(refs[1]), "url( b.png )");
  EXPECT_EQ(text(refs[2]), "\"c.png\"");
}

struct RewriteCase {
  const char* name;
  std::string css;
  std::string new_url;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

// Rewriting each reference in turn must leave every other byte alone and
// read back as exactly the new url, with the same kind.
TEST_P(Rewrite, RoundTripsThroughTheScan) {
  const RewriteCase& c = GetParam();
  const std::vector<Reference> before = ScanStylesheet(c.css).references;
  ASSERT_FALSE(before.empty());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    const Reference& ref = before[i];
    const std::string replacement = RewriteReference(c.css, ref, c.new_url);
    const std::string rewritten = c.css.substr(0, ref.begin) + replacement + c.css.substr(ref.end);
    const std::vector<Reference> after = ScanStylesheet(rewritten).references;
    ASSERT_EQ(after.size(), before.size()) << rewritten;
    for (size_t j = 0; j < after.size(); ++j) {
      EXPECT_EQ(after[j].kind, before[j].kind);
      EXPECT_EQ(after[j].url, j == i ? c.new_url : before[j].url) << rewritten;
    }
    // The new reference lies inside the replacement.
    EXPECT_GE(after[i].begin, ref.begin);
    EXPECT_LE(after[i].end, ref.begin + replacement.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Rewrite,
    ::testing::Values(
        RewriteCase{"Plain", "@import 'a.css';@import url(b.css);p{a:url(c.png) url('d.png')}", "cid:x@y"},
        RewriteCase{"QuotesAndBackslash", "p{a:url(c.png);b:image-set('d.png' 1x)}", "a\"b'c\\d.png"},
        RewriteCase{"ControlCharacters", "@font-face{src:url(f.woff)}p{a:url(\"x\")}", "a\nb\rc\td\x01" "e\x7f" "f"},
        RewriteCase{"HexLookingTail", "p{a:url(x)}", "\"1f\n2 3"},
        RewriteCase{"ParensAndSpaces", "@import url(x.css) print;", "a (b) c.css"},
        RewriteCase{"NonAscii", "p{a:url(x.png)}", "caf\xC3\xA9.png"}),
    [](const ::testing::TestParamInfo<RewriteCase>& param) { return param.param.name; });

TEST(RewriteReference, KeepsTheShapeOfTheToken) {
  const std::string css = "@import 'a.css';p{a:url(b.png)}";
  const std::vector<Reference> refs = ScanStylesheet(css).references;
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(RewriteReference(css, refs[0], "n\"1"), "\"n\\22 1\"");
  EXPECT_EQ(RewriteReference(css, refs[1], "n\\2\n"), "url(\"n\\\\2\\a \")");
}

TEST(References, DeepNestingAndJunkDoNotCrash) {
  std::string css(100000, '(');
  css += "url(a.png)";
  EXPECT_EQ(Found(css), (std::vector<Expected>{{K::kOther, "a.png"}}));
  // Once a deep nest closes again, the context around it is intact.
  const std::string nest = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_EQ(Found("@font-face{" + nest + ";src:url(f.woff)}p{b:url(i.png)}"),
            (std::vector<Expected>{{K::kFontFace, "f.woff"}, {K::kOther, "i.png"}}));
  // Every byte value, unclosed strings, blocks and at-rules: what was found
  // before them is kept, and every range found can be rewritten in place
  // (inside the text, in order, none overlapping another).
  std::string junk;
  for (int i = 0; i < 256; ++i) junk += static_cast<char>(i);
  for (int i = 0; i < 4; ++i) junk += junk;
  const std::string sheet = "p{a:url(first.png)}" + junk + "@import" + junk + "@font-face{src:" + junk;
  const std::vector<Reference> refs = ScanStylesheet(sheet).references;
  ASSERT_FALSE(refs.empty());
  EXPECT_EQ(refs[0].url, "first.png");
  size_t previous_end = 0;
  for (const Reference& r : refs) {
    EXPECT_LE(previous_end, r.begin);
    EXPECT_LT(r.begin, r.end);
    EXPECT_LE(r.end, sheet.size());
    previous_end = r.end;
  }
}

}  // namespace
}  // namespace webcrate::css
