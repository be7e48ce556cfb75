// Which @font-face sources a browser opening the archive never reads: those
// after the first url whose single format() every such browser takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/css/CssReferences.h"

namespace webcrate::css {
namespace {

// One stylesheet and the split expected of its urls. Both lists are compared in order, and
// together they must account for every reference the scan returns.
struct SrcCase {
  const char* name;
  std::string css;
  // Holds whatever is not marked as a fallback, including urls from outside @font-face such as the
  // p.png of UrlsOutsideFontFace.
  std::vector<std::string> fetched;  // the font urls still to fetch, in order
  std::vector<std::string> skipped;  // those left as fallbacks
};

// gtest finds this overload through the parameter's namespace and prints the case name in place of
// the object's contents.
void PrintTo(const SrcCase& c, std::ostream* os) { *os << c.name; }

class FontFallbacks : public ::testing::TestWithParam<SrcCase> {};

TEST_P(FontFallbacks, OnlyTheFirstReadableSourceAndWhatComesBeforeIt) {
  const SrcCase& c = GetParam();
  std::vector<std::string> fetched, skipped;
  for (const Reference& r : ScanStylesheet(c.css).references) {
    // The fallback mark is meaningful for font sources alone, so a marked reference of another
    // kind is a failure in itself, whichever list it lands in.
    if (r.unread_fallback) {
      EXPECT_EQ(r.kind, ReferenceKind::kFontFace) << r.url;
    }
    (r.unread_fallback ? skipped : fetched).push_back(r.url);
  }
  EXPECT_EQ(fetched, c.fetched) << c.css;
  EXPECT_EQ(skipped, c.skipped) << c.css;
}

// Wraps one src list in a complete rule. Joining two results gives two separate faces, which
// TwoFaces relies on.
std::string Face(const std::string& src) { return "@font-face{font-family:F;src:" + src + "}"; }

// A list is settled by the first url() or src() entry that carries exactly one format() with a
// widely read name and nothing else; entries up to and including it are fetched, later ones
// skipped. In EotAndSvgFirst the eot and svg entries do not settle it, the woff does, so three
// urls are fetched and a.ttf is skipped. An entry with junk, tech(), an empty format() or two
// formats is still fetched but settles nothing, so the entry after it is fetched as well. A
// local() entry contributes no url and does not settle the list, even with a format() attached.
// When nothing settles the list, the skipped list is empty.
INSTANTIATE_TEST_SUITE_P(
    SrcLists, FontFallbacks,
    ::testing::Values(
        SrcCase{"Woff2First", Face("url(a.woff2) format(\"woff2\"),url(a.woff) format(\"woff\"),url(a.ttf)"),
                {"a.woff2"}, {"a.woff", "a.ttf"}},
        SrcCase{"KeywordFormatAnyCase", Face("url(a.woff2) FORMAT(WOFF2), url(a.woff) format(woff)"), {"a.woff2"},
                {"a.woff"}},
        SrcCase{"WoffFirstIsTakenToo", Face("url('a.woff') format('woff'),url(a.woff2) format('woff2')"), {"a.woff"},
                {"a.woff2"}},
        SrcCase{"TruetypeAndOpentype", Face("url(a.ttf) format(truetype),url(a.otf) format(opentype),url(x)"),
                {"a.ttf"}, {"a.otf", "x"}},
        SrcCase{"QuotedUrlFunction", Face("url( \"a.woff2\" ) format(\"woff2\"), url(b.woff)"), {"a.woff2"},
                {"b.woff"}},
        SrcCase{"SrcFunction", Face("src(\"a.woff2\") format(\"woff2\"), url(b.woff)"), {"a.woff2"}, {"b.woff"}},
        // Nothing is taken for granted where the format is not stated.
        SrcCase{"NoFormatsStated", Face("url(a.woff2),url(a.woff),url(a.ttf)"), {"a.woff2", "a.woff", "a.ttf"}, {}},
        SrcCase{"StatedOnlyLater", Face("url(a.bin),url(a.woff2) format(\"woff2\"),url(a.woff)"),
                {"a.bin", "a.woff2"}, {"a.woff"}},
        // Formats some such browser cannot read are passed over.
        SrcCase{"EotAndSvgFirst",
                Face("url(a.eot) format(\"embedded-opentype\"),url(a.svg#f) format(\"svg\"),url(a.woff) "
                     "format(\"woff\"),url(a.ttf)"),
                {"a.eot", "a.svg#f", "a.woff"}, {"a.ttf"}},
        SrcCase{"VariationsLegacyName", Face("url(a.woff2) format(\"woff2-variations\"),url(b.woff2)"),
                {"a.woff2", "b.woff2"}, {}},
        SrcCase{"SeveralFormatsInOne", Face("url(a.woff2) format(\"woff2\", \"woff\"),url(b.woff)"),
                {"a.woff2", "b.woff"}, {}},
        SrcCase{"EmptyFormat", Face("url(a.woff2) format(),url(b.woff)"), {"a.woff2", "b.woff"}, {}},
        // tech() asks for support that not every such browser has.
        SrcCase{"TechIsNotTakenForGranted",
                Face("url(c.woff2) format(woff2) tech(color-COLRv1),url(a.woff2) format(woff2),url(a.woff)"),
                {"c.woff2", "a.woff2"}, {"a.woff"}},
        // local() may or may not find the font installed.
        SrcCase{"LocalFirst", Face("local(\"F\"),local(F-Regular),url(a.woff2) format(\"woff2\"),url(a.ttf)"),
                {"a.woff2"}, {"a.ttf"}},
        SrcCase{"LocalWithFormatIsNoSource", Face("local(F) format(\"woff2\"),url(a.woff)"), {"a.woff"}, {}},
        SrcCase{"JunkInAnEntry", Face("url(a.woff2) format(\"woff2\") junk,url(b.woff)"), {"a.woff2", "b.woff"}, {}},
        SrcCase{"FormatBeforeUrl", Face("format(\"woff2\") url(a.woff2),url(b.woff)"), {"a.woff2", "b.woff"}, {}},
        // Each src list stands alone: a later one, and other faces, start afresh.
        SrcCase{"SecondSrcDescriptor",
                "@font-face{src:url(a.woff2) format(woff2),url(a.woff);font-weight:bold;src:url(b.ttf),url(b.woff)}",
                {"a.woff2", "b.ttf", "b.woff"}, {"a.woff"}},
        SrcCase{"TwoFaces",
                Face("url(a.woff2) format(woff2),url(a.woff)") + Face("url(b.woff2) format(woff2),url(b.woff)"),
                {"a.woff2", "b.woff2"}, {"a.woff", "b.woff"}},
        SrcCase{"UrlsOutsideFontFace",
                Face("url(a.woff2) format(woff2),url(a.woff)") + "p{background:url(p.png),url(q.png)}",
                {"a.woff2", "p.png", "q.png"}, {"a.woff"}},
        SrcCase{"FontFaceInsideMedia", "@media screen{" + Face("url(m.woff2) format(woff2), url(m.ttf)") + "}",
                {"m.woff2"}, {"m.ttf"}},
        SrcCase{"CommentsBetween", Face("url(a.woff2)/**/format(/**/\"woff2\"/**/)/**/,/**/url(a.woff)"),
                {"a.woff2"}, {"a.woff"}}),
    [](const ::testing::TestParamInfo<SrcCase>& param) { return param.param.name; });

}  // namespace
}  // namespace webcrate::css
