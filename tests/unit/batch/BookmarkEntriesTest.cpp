// Bookmarks exports: the two fixtures written as Firefox and Chrome write
// them, and a table of the markup an export may hold.
#include "batch/list/BookmarkEntries.h"

#include <gtest/gtest.h>


#include "ListInput.h"
#include "batch/list/BookmarkText.h"

namespace webcrate::batch {
namespace {

const char kDoctype[] = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";  // lines 1 and 2

TEST(BookmarksFixture, FirefoxExport) {
  std::string file = Fixture("firefox-bookmarks.html");
  ASSERT_FALSE(file.empty());
  ReadList read = ReadFromFile(file);
  EXPECT_EQ(read.format, PageList::Format::kBookmarks);
  std::vector<ListEntry> expected = {
      {"Get Help", "https://support.mozilla.org/products/firefox", 14, ""},
      {"About <A HREF> & other tags", "https://example.org/about/", 15, ""},
      {"Fish & Chips \u2013 \"Best\" in town", "https://example.org/search?q=fish&chips=1&lang=en", 22, ""},
      {"AC/DC: Back in Black / Live", "https://example.com/music/acdc.html", 24, ""},
      {"Zürich – 東京 · Ελληνικά", "https://example.net/z%C3%BCrich?x=1", 28, ""},
      {"It's \U0001F600 <b>bold</b>", "https://example.net/its", 29, ""},
      {"", "https://example.net/untitled", 31, ""},
  };
  EXPECT_EQ(read.entries, expected);
}

TEST(BookmarksFixture, ChromeExportWithAnIconPastTheBound) {
  std::string file = Fixture("chrome-bookmarks.html");
  ASSERT_GT(file.size(), kMaxEntryBytes);  // its one ICON alone is longer than the bound
  ReadList read = ReadFromFile(file);
  EXPECT_EQ(read.format, PageList::Format::kBookmarks);
  std::vector<ListEntry> expected = {
      {"Example Domain", "https://www.example.com/", 11, ""},
      {"Crème brûlée \u2014 the \"real\" one", "https://example.org/cr%C3%A8me-br%C3%BBl%C3%A9e", 14, ""},
      {"Local / test: a&b <=> c", "http://127.0.0.1:8080/a/b?c=d&e=f#top", 22, ""},
      {"“Quoted” ‘titles’ &amp; more", "https://example.com/%E2%80%9Cquoted%E2%80%9D", 23, ""},
  };
  EXPECT_EQ(read.entries, expected);
}

struct MarkupCase {
  std::string links;                // after kDoctype, from line 3
  std::vector<ListEntry> expected;
};

TEST(Bookmarks, MarkupAnExportMayHold) {
  const std::string long_address = "https://example.org/" + std::string(kMaxEntryBytes, 'x');
  const MarkupCase cases[] = {
      {"<dt><a href=\"https://a.example/\">lower case</a>", {{"lower case", "https://a.example/", 3, ""}}},
      {"<DT><A HrEf='https://b.example/?q=\"x\"'>single</A>", {{"single", "https://b.example/?q=\"x\"", 3, ""}}},
      {"<DT><A HREF=https://c.example/x ADD_DATE=1>bare</A>", {{"bare", "https://c.example/x", 3, ""}}},
      {"<DT><A ICON=\"a>b\" HREF=\"https://d.example/\">after '>'</A>", {{"after '>'", "https://d.example/", 3, ""}}},
      {"<DT><A HREF = \"https://e.example/\" >spaced</A>", {{"spaced", "https://e.example/", 3, ""}}},
      {"<DT><A HREF=\"https://f.example/?a=1&copy=2&amp;b=3\">refs</A>",
       {{"refs", "https://f.example/?a=1&copy=2&b=3", 3, ""}}},
      {"<DT><A HREF=\"  https://g.example/ \">  two\n   lines &nbsp;&#233;&#x41;\t</A>",
       {{"two lines éA", "https://g.example/", 3, ""}}},
      {"<DT><A\nHREF=\"https://h.example/\"\n>tag on lines</A>", {{"tag on lines", "https://h.example/", 3, ""}}},
      {"<DT><A HREF=\"https://i.example/first\" HREF=\"https://i.example/second\">two</A>",
       {{"two", "https://i.example/first", 3, ""}}},
      {"<!-- <DT><A HREF=\"https://hidden.example/\">commented</A> -->\n<DT><A HREF=\"https://j.example/\">J</A>",
       {{"J", "https://j.example/", 4, ""}}},
      {"<DT><A NAME=\"x\">no address</A>\n<DT><A HREF=\"\">empty</A>",
       {{"no address", "", 3, "the bookmark has no address (its <A> tag has no HREF, or an empty one)"},
        {"empty", "", 4, "the bookmark has no address (its <A> tag has no HREF, or an empty one)"}}},
      {"<DT><A HREF=\"JavaScript:alert(1)\">js</A>\n<DT><A HREF=\" about:blank\">blank</A>\n"
       "<DT><A HREF=\"chrome-extension://abc/page.html\">ext</A>\n<DT><A HREF=\"https://k.example/\">K</A>",
       {{"K", "https://k.example/", 6, ""}}},
      {"<DT><A HREF=\"" + long_address + "\">too long</A>\n<DT><A HREF=\"https://l.example/\">L</A>",
       {{"too long", "", 3, "the bookmark's address is longer than 64 KiB"}, {"L", "https://l.example/", 4, ""}}},
      {"<DT><A ICON=" + std::string(4 * kMaxEntryBytes, 'i') + " HREF=\"https://m.example/\">big icon</A>",
       {{"big icon", "https://m.example/", 3, ""}}},
      {"<DT><H3>Folder &amp; more</H3>\n<DD>About <i>this</i>\n<HR>\n<DT><A HREF=\"https://n.example/\">N</A>",
       {{"N", "https://n.example/", 6, ""}}},
      {"a < b <DT><A HREF=\"https://o.example/\">1 < 2 & 3</A>", {{"1 < 2 & 3", "https://o.example/", 3, ""}}},
      {"<DT><A HREF=\"https://p.example/\">cut off at the end", {{"cut off at the end", "https://p.example/", 3, ""}}},
      {"<DT><A HREF=\"https://q.example/", {{"", "https://q.example/", 3, ""}}},
  };
  for (const MarkupCase& c : cases) {
    ReadList read = ReadFromFile(kDoctype + c.links);
    EXPECT_EQ(read.format, PageList::Format::kBookmarks);
    EXPECT_EQ(read.entries, c.expected) << "links: " << c.links.substr(0, 200);
  }
}

TEST(Bookmarks, TitleLongerThanTheBoundIsCutThere) {
  std::string links = "<DT><A HREF=\"https://example.org/\">" + std::string(kMaxEntryBytes + 9, 't') +
                      "</A>\n<DT><A HREF=\"https://example.org/next\">next</A>";
  ReadList read = ReadFromFile(kDoctype + links);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].title, std::string(kMaxEntryBytes, 't'));
  EXPECT_EQ(read.entries[1].title, "next");
}

TEST(Bookmarks, FormatToldByContent) {
  const struct {
    std::string list;
    PageList::Format format;
    size_t entries;
  } cases[] = {
      {"", PageList::Format::kLines, 0},
      {"https://example.org/\n", PageList::Format::kLines, 1},
      {"\xEF\xBB\xBF\r\n\r\n  <!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><DT><A HREF=\"https://a.example/\">a</A>",
       PageList::Format::kBookmarks, 1},
      {"\n\n\t<DL><p><DT><A HREF=\"https://a.example/\">a</A></DL>", PageList::Format::kBookmarks, 1},
      {"# <DL> in a comment\n<not a link>\n", PageList::Format::kLines, 1},
  };
  for (const auto& c : cases) {
    ReadList read = ReadFromFile(c.list);
    EXPECT_EQ(read.format, c.format) << c.list;
    EXPECT_EQ(read.entries.size(), c.entries) << c.list;
  }
}

TEST(BookmarkText, PagesAndNotPages) {
  for (const char* page : {"https://example.org/", "http://x", "file:///tmp/a.html", "example.org/no-scheme",
                           "ftp://example.org/", "chromium-notes:x"}) {
    EXPECT_TRUE(IsPageAddress(page)) << page;
  }
  for (const char* not_page : {"javascript:void(0)", "JAVASCRIPT:x", "place:sort=8", "about:blank", "chrome://settings",
                               "data:text/html,x", "edge://favorites", "moz-extension://id/p.html", "vivaldi://x",
                               "opera://x", "brave://x", "chrome-extension://id/"}) {
    EXPECT_FALSE(IsPageAddress(not_page)) << not_page;
  }
}

TEST(BookmarkText, ReferencesAndSpaces) {
  EXPECT_EQ(DecodeReferences("a &amp; b &lt;&gt; &quot;&#39; &#233;&#xe9;&eacute; &hellip;&unknown;", false),
            "a & b <> \"' ééé …&unknown;");
  EXPECT_EQ(DecodeReferences("?x=1&copy=2&amp;y", true), "?x=1&copy=2&y");
  EXPECT_EQ(DecodeReferences("&copy 2024", false), "© 2024");
  EXPECT_EQ(CollapseSpaces("  a \t\n b\xC2\xA0\xC2\xA0" "c  "), "a b c");
  EXPECT_EQ(CollapseSpaces("\xC2\xA0 \xC2\xA0"), "");
}

}  // namespace
}  // namespace webcrate::batch
