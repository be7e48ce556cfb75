#include "capture/edits/ArchiveEdits.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "capture/css/CssReferences.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/text/Splice.h"
#include "capture/url/Url.h"

namespace webcrate::capture {
namespace {

// `text` with its one occurrence of `from` replaced by `to`: each expected
// archive body is the fetched body with exactly that splice.
std::string With(const std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "ambiguous: " << from;
  if (at == std::string::npos) return text;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

url::Url Address(const std::string& href) {
  auto parsed = url::Url::Parse(href);
  EXPECT_TRUE(parsed.has_value()) << href;
  return parsed.value_or(*url::Url::Parse("http://invalid.test/"));
}

// The page as it goes into the archive; `base` is what its references
// resolve against (its <base>, else its own address).
std::string Edited(const std::string& html, const std::string& document_url, bool add_base = false,
                   const std::map<std::string, std::string_view>& sprites = {}) {
  const html::ScanResult doc = html::ScanReferences(html);
  const url::Url address = Address(document_url);
  url::Url base = address;
  if (doc.base_href) {
    if (auto b = url::Url::Parse(*doc.base_href, &address)) base = *b;
  }
  return text::ApplySplices(html, DocumentEdits(doc, address, base, add_base, sprites));
}

const char* const kPage = "http://example.test/dir/page.html";

TEST(DocumentEdits, SplicesExactlyWhatAnOfflineCopyNeeds) {
  const std::string integrity =
      "<!DOCTYPE html><html><head>\n"
      "<link rel=\"stylesheet\" href=\"a.css\" integrity=\"sha384-AAAA\" crossorigin=\"anonymous\">\n"
      "<script src=\"a.js\" INTEGRITY='sha256-BBBB'></script>\n"
      "</head><body><p integrity=\"kept\">x</p><img src=i.png integrity=kept></body></html>";
  const std::string csp_meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">";
  const std::string csp = "<html><head>\n" + csp_meta + "\n<meta charset=\"utf-8\"></head><body>x</body></html>";
  const std::string csp_upper =
      "<html><head>\n<META HTTP-EQUIV=content-security-policy CONTENT=\"img-src 'none'\">\n</head></html>";
  const std::string report_only =
      "<html><head>\n<meta http-equiv=\"Content-Security-Policy-Report-Only\" content=\"x\">\n</head></html>";
  const std::string relative_base = "<html><head><base href=\"sub/\"><link rel=stylesheet href=b.css></head></html>";
  const std::string dotted_base = "<html><head><base href='../up/'></head></html>";
  const std::string absolute_base = "<html><head><base href=\"http://cdn.test/x/\"></head></html>";
  const std::string base_without_href = "<html><head><base target=_blank></head></html>";
  const std::string plain = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>x</body></html>";
  const std::string no_head = "<!DOCTYPE html><p>x</p>";

  const struct {
    const char* name;
    std::string in;
    bool add_base;
    std::string out;
  } cases[] = {
      {"integrity removed from link and script only", integrity, false,
       With(With(integrity, " integrity=\"sha384-AAAA\"", ""), " INTEGRITY='sha256-BBBB'", "")},
      {"csp meta removed", csp, false, With(csp, csp_meta, "")},
      {"csp meta of any case removed", csp_upper, false,
       With(csp_upper, "<META HTTP-EQUIV=content-security-policy CONTENT=\"img-src 'none'\">", "")},
      {"report-only policy blocks nothing and stays", report_only, false, report_only},
      {"relative base made absolute", relative_base, false,
       With(relative_base, "\"sub/\"", "\"http://example.test/dir/sub/\"")},
      {"base with dots made absolute", dotted_base, false,
       With(dotted_base, "'../up/'", "\"http://example.test/up/\"")},
      {"absolute base kept", absolute_base, false, absolute_base},
      {"absolute base kept when a base would be added", absolute_base, true, absolute_base},
      {"base without href kept", base_without_href, false, base_without_href},
      {"nothing to edit", plain, false, plain},
      {"base added after head", plain, true,
       With(plain, "<head>", "<head><base href=\"http://example.test/dir/page.html\">")},
      {"base added at the start without a head", no_head, true,
       With(no_head, "<!DOCTYPE html>", "<!DOCTYPE html><base href=\"http://example.test/dir/page.html\">")},
  };
  for (const auto& c : cases) EXPECT_EQ(Edited(c.in, kPage, c.add_base), c.out) << c.name;
}

TEST(DocumentEdits, AddedBaseLeavesOutTheCredentials) {
  const std::string page = "<html><head></head></html>";
  EXPECT_EQ(Edited(page, "http://user:secret@example.test/p", true),
            With(page, "<head>", "<head><base href=\"http://example.test/p\">"));
}

// A redirected page whose policy <meta> comes first in <head> needs both
// edits: the policy gone and the <base> in its place.
TEST(DocumentEdits, BaseAddedWhereARemovedMetaStood) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">";
  const std::string page = "<html><head>" + meta + "<link rel=stylesheet href=a.css></head></html>";
  EXPECT_EQ(Edited(page, kPage, true),
            With(page, meta, "<base href=\"http://example.test/dir/page.html\">"));
}

TEST(RedirectedStylesheetEdits, RelativeReferencesMadeAbsoluteAgainstWhereItCameFrom) {
  const url::Url final_url = Address("http://example.test/moved/css/style.css");
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"import string", "@import \"deeper.css\";\n", "@import \"http://example.test/moved/css/deeper.css\";\n"},
      {"import url", "@import url(up/x.css) screen;", "@import url(\"http://example.test/moved/css/up/x.css\") screen;"},
      {"url with dots", "body { background: url(../img/bg.png) no-repeat }",
       "body { background: url(\"http://example.test/moved/img/bg.png\") no-repeat }"},
      {"quoted url", "p{background:url('a b.png')}", "p{background:url(\"http://example.test/moved/css/a%20b.png\")}"},
      {"root-relative", "h1{background:url(/abs.png)}", "h1{background:url(\"http://example.test/abs.png\")}"},
      {"scheme-relative", "h1{background:url(//cdn.test/c.png)}", "h1{background:url(\"http://cdn.test/c.png\")}"},
      {"font-face and image-set",
       "@font-face{src:url(f.woff2) format('woff2')}p{a:image-set('x.png' 1x)}",
       "@font-face{src:url(\"http://example.test/moved/css/f.woff2\") format('woff2')}"
       "p{a:image-set(\"http://example.test/moved/css/x.png\" 1x)}"},
      {"absolute kept", "p{a:url(http://other.test/a.png)}", "p{a:url(http://other.test/a.png)}"},
      {"data kept", "p{a:url(data:image/png;base64,AAAA)}", "p{a:url(data:image/png;base64,AAAA)}"},
      {"comments and strings untouched", "/* url(no.png) */p{content:\"url(no.png)\"}",
       "/* url(no.png) */p{content:\"url(no.png)\"}"},
      {"nothing to do", "p { color: red }", "p { color: red }"},
  };
  for (const auto& c : cases) {
    const std::vector<css::Reference> refs = css::ScanStylesheet(c.in).references;
    EXPECT_EQ(text::ApplySplices(c.in, RedirectedStylesheetEdits(c.in, refs, final_url)), c.out)
        << c.name;
  }
}

// url(#id) always names an element of the document using the stylesheet
// (an SVG filter, mask or clip path on the page), never one in the
// stylesheet's own file, so it must stay as it is.
TEST(RedirectedStylesheetEdits, FragmentOnlyUrlStaysLocal) {
  const url::Url final_url = Address("http://example.test/moved/css/style.css");
  const std::string css = "p{filter:url(#f);mask:url(\"#m\")}q{background:url(a.png)}";
  EXPECT_EQ(text::ApplySplices(css, RedirectedStylesheetEdits(css, css::ScanStylesheet(css).references, final_url)),
            With(css, "url(a.png)", "url(\"http://example.test/moved/css/a.png\")"));
}

}  // namespace
}  // namespace webcrate::capture
