// Documents and stylesheets are read in the encoding the browser reads them
// in, while every edit still lands on the exact bytes as fetched.
#include "capture/ResponseReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/edits/ArchiveEdits.h"
#include "capture/text/Splice.h"

namespace webcrate::capture {
namespace {

using encoding::Encoding;

Resource Fetch(const std::string& address, Role role, const std::string& content_type, std::string body,
               std::optional<Encoding> referrer = std::nullopt) {
  Resource resource;
  resource.url = *url::Url::Parse(address);
  resource.key = resource.url.Href();
  resource.role = role;
  resource.referrer_encoding = referrer;
  fetch::Response response;
  response.outcome = fetch::Outcome::kOk;
  response.final_url = resource.key;
  response.content_type = content_type;
  response.body = std::move(body);
  TakeResponse(resource, std::move(response));
  return resource;
}

std::vector<std::string> Urls(const References& references) {
  std::vector<std::string> urls;
  for (const FoundReference& found : references.found) urls.push_back(found.url);
  return urls;
}

TEST(ResponseReader, DocumentsAreReadInTheirEncoding) {
  // 表 is 0x95 0x5C in Shift_JIS: read as bytes, its second byte is a
  // backslash, and the whole reference would be garbled.
  const std::string sjis_page = "<meta charset=shift_jis><img src=\"\x95\x5C.png\"><title>\x95\x5C</title>";
  const struct {
    const char* name;
    std::string content_type;
    std::string body;
    std::optional<Encoding> parent;
    std::optional<Encoding> read_as;
    const char* charset;
    std::vector<std::string> urls;
  } cases[] = {
      {"meta charset", "text/html", sjis_page, std::nullopt, Encoding::kShiftJis, "Shift_JIS", {"表.png"}},
      {"http charset wins over meta", "text/html; charset=EUC-JP", "<meta charset=shift_jis><img src=\"\xC9\xBD.png\">",
       std::nullopt, Encoding::kEucJp, "EUC-JP", {"表.png"}},
      {"latin1 means windows-1252", "text/html; charset=latin1", "<img src=\"\x80\xE9.png\">", std::nullopt,
       Encoding::kWindows1252, "windows-1252", {"€é.png"}},
      {"BOM wins over everything", "text/html; charset=shift_jis", "\xEF\xBB\xBF<img src=\"\xC3\xA9.png\">",
       std::nullopt, Encoding::kUtf8, "UTF-8", {"é.png"}},
      {"a frame inherits its parent's", "text/html", "<img src=\"\xB1\xE8.png\">", Encoding::kEucKr,
       Encoding::kEucKr, "EUC-KR", {"김.png"}},
      {"nothing declared reads as before", "text/html", "<img src=\"\xC3\xA9.png\">", std::nullopt, std::nullopt,
       "", {"é.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resource page = Fetch("http://x/p.html", c.parent ? Role::kFrame : Role::kPage, c.content_type, c.body, c.parent);
    References found = ReadReferences(page);
    EXPECT_EQ(Urls(found), c.urls);
    EXPECT_EQ(page.scanned.encoding, c.read_as);
    EXPECT_EQ(page.fetched->charset, c.charset);
    if (c.read_as && *c.read_as != Encoding::kUtf8) {
      ASSERT_FALSE(found.found.empty());
      EXPECT_EQ(found.found[0].encoding, c.read_as);  // its query goes out in that encoding
    }
  }
  Resource page = Fetch("http://x/p.html", Role::kPage, "text/html", sjis_page);
  ReadReferences(page);
  EXPECT_EQ(page.scanned.document->title, "表");
}

TEST(ResponseReader, ImportsAndStyleAttributesAskInUtf8) {
  // As Chromium requests them: an @import's query and a style attribute's
  // url() query are UTF-8 whatever the document's encoding; the rest follow it.
  Resource page = Fetch("http://x/p.html", Role::kPage, "text/html; charset=shift_jis",
                        "<style>@import 'a.css?\x95\x5C'; p{background:url(b.png?\x95\x5C)}</style>"
                        "<p style='background:url(c.png?\x95\x5C)'><img src='d.png?\x95\x5C'>");
  std::vector<std::pair<std::string, std::optional<Encoding>>> got;
  for (const FoundReference& found : ReadReferences(page).found) got.emplace_back(found.url, found.encoding);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<Encoding>>>{
                     {"a.css?表", std::nullopt},
                     {"b.png?表", Encoding::kShiftJis},
                     {"c.png?表", std::nullopt},
                     {"d.png?表", Encoding::kShiftJis}}));
  Resource css = Fetch("http://x/s.css", Role::kStylesheet, "text/css; charset=shift_jis",
                       "@import 'e.css?\x95\x5C'; p{background:url(f.png?\x95\x5C)}");
  got.clear();
  for (const FoundReference& found : ReadReferences(css).found) got.emplace_back(found.url, found.encoding);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<Encoding>>>{
                     {"e.css?表", std::nullopt}, {"f.png?表", Encoding::kShiftJis}}));
}

TEST(ResponseReader, EditsLandOnTheFetchedBytes) {
  // Multi-byte text before and inside the edited places: a position taken
  // from the decoded text would cut a character in two.
  const std::string before = "<meta charset=shift_jis><p>\x95\x5C\x83\x5C</p>";
  const std::string integrity = " integrity=\"sha256-\x94\x5C\"";
  const std::string page_bytes = before + "<script src=a.js" + integrity + "></script><base href=\"\x95\x5C/\">";
  Resource page = Fetch("http://x/dir/p.html", Role::kPage, "text/html", page_bytes);
  ReadReferences(page);
  const Fetched& fetched = *page.fetched;
  std::string edited = text::ApplySplices(
      fetched.body, DocumentEdits(*page.scanned.document, fetched.final_url, *page.scanned.base, false, {}));
  const std::string expected = before + "<script src=a.js></script><base href=\"http://x/dir/%E8%A1%A8/\">";
  EXPECT_EQ(edited, expected);
}

TEST(ResponseReader, StylesheetsFollowTheFallbackOrder) {
  const std::string sheet = "p{background:url(\"\xC9\xBD.png?\xC9\xBD\")}";  // 表 in EUC-JP
  const struct {
    const char* name;
    std::string content_type;
    std::string body;
    std::optional<Encoding> referrer;
    Encoding read_as;
  } cases[] = {
      {"@charset", "text/css", "@charset \"EUC-JP\";" + sheet, std::nullopt, Encoding::kEucJp},
      {"http charset", "text/css; charset=euc-jp", sheet, Encoding::kShiftJis, Encoding::kEucJp},
      {"the referring document's", "text/css", sheet, Encoding::kEucJp, Encoding::kEucJp},
      {"@charset only in its exact form", "text/css", "@charset 'EUC-JP';" + sheet, Encoding::kEucJp,
       Encoding::kEucJp},
      {"else UTF-8", "text/css", "p{background:url(\"\xE8\xA1\xA8.png\")}", std::nullopt, Encoding::kUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resource css = Fetch("http://x/s.css", Role::kStylesheet, c.content_type, c.body, c.referrer);
    References found = ReadReferences(css);
    EXPECT_EQ(css.scanned.encoding, c.read_as);
    EXPECT_EQ(css.fetched->charset, encoding::NameOf(c.read_as));
    ASSERT_EQ(found.found.size(), 1u);
    EXPECT_TRUE(found.found[0].url.starts_with("表.png")) << found.found[0].url;
    // The reference's range is the token as fetched, quotes included.
    const css::Reference& ref = css.scanned.css_references[0];
    EXPECT_EQ(c.body.substr(ref.begin, 1), "\"");
    EXPECT_EQ(c.body.substr(ref.end - 1, 1), "\"");
  }
}

}  // namespace
}  // namespace webcrate::capture
