// The streaming scanner against the tree-building one: on every page of
// the fixtures and on pages made to exercise the tree state it keeps, both
// find the same ScanResult, reference for reference and byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/encoding/Decode.h"
#include "capture/encoding/EncodingSniffing.h"
#include "capture/html/OpenElements.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/html/ScanResult.h"
#include "TreeScanner.h"

namespace webcrate::html {
namespace {

std::string Describe(const ScanResult& doc) {
  std::ostringstream out;
  for (const Reference& r : doc.references) {
    out << "ref " << static_cast<int>(r.kind) << " " << r.url << (r.before_base ? " before-base" : "")
        << (r.custom_property.empty() ? "" : " --" + r.custom_property) << (r.initial_value ? " initial" : "")
        << (r.resolved_late ? " late" : "") << (r.utf8_query ? " utf8" : "") << "\n";
  }
  if (doc.base_href) out << "base " << *doc.base_href << " at " << doc.base_href_value.begin << "-"
                         << doc.base_href_value.end << "\n";
  out << "title [" << doc.title << "] source [" << doc.title_source << "]\n";
  out << "charset " << doc.declared_charset << "\n";
  for (const text::Splice& s : doc.removals) out << "remove " << s.begin << "-" << s.end << "\n";
  for (const SvgUse& u : doc.svg_uses)
    out << "use " << u.url << " at " << u.attribute_value.begin << "-" << u.attribute_value.end << " svg "
        << u.svg_content_offset << "\n";
  out << "head " << doc.head_insert_offset << "\n";
  for (const std::string& id : doc.sprite_like_ids) out << "id " << id << "\n";
  for (const auto& [name, before] : doc.var_uses) out << "var " << name << (before ? " before-base" : "") << "\n";
  return out.str();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

struct FixturePage {
  std::string path;
  std::string text;  // as the capture reads it: in its declared encoding, else as is
  Syntax syntax;
};

std::vector<FixturePage> FixturePages() {
  const std::filesystem::path fixtures = std::filesystem::path(WEBCRATE_TESTDATA) / ".." / "fixtures";
  std::vector<FixturePage> pages;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    const std::string ext = entry.path().extension().string();
    const bool xml = ext == ".svg" || ext == ".xhtml";
    if (!xml && ext != ".html" && ext != ".htm") continue;
    const std::string bytes = ReadFile(entry.path());
    encoding::SniffedEncoding sniffed = encoding::DetermineDocumentEncoding(bytes, "", std::nullopt);
    pages.push_back({entry.path().string(),
                     sniffed.encoding ? std::string(encoding::Decode(bytes, *sniffed.encoding).text()) : bytes,
                     xml ? Syntax::kXml : Syntax::kHtml});
  }
  return pages;
}

TEST(ReferenceScanner, FindsWhatTheTreeFindsOnEveryFixturePage) {
  const std::vector<FixturePage> pages = FixturePages();
  for (const FixturePage& page : pages)
    EXPECT_EQ(Describe(ScanReferences(page.text, page.syntax)), Describe(ScanDocumentByTree(page.text, page.syntax)))
        << page.path;
  EXPECT_GT(pages.size(), 40u);
}

// Read as it arrives, in pieces of every size from a byte up, into a buffer
// that moves as it grows: the same ScanResult, and references found as soon
// as their tag is whole.
TEST(ReferenceScanner, ReadsAPageAsItArrives) {
  for (const FixturePage& page : FixturePages()) {
    const std::string whole = Describe(ScanReferences(page.text, page.syntax));
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
      ReferenceScanner scanner(page.syntax);
      std::string arrived;
      size_t found_early = 0;
      // What was settled when it was found, to hold it to the end.
      std::vector<std::string> settled;
      for (size_t at = 0; at < page.text.size(); at += piece) {
        arrived.append(page.text, at, piece);
        arrived.shrink_to_fit();  // a new buffer, most times
        scanner.Feed(arrived, arrived.size() == page.text.size());
        if (arrived.size() < page.text.size()) found_early = scanner.references().size();
        for (size_t i = settled.size(); i < scanner.settled(); ++i) settled.push_back(scanner.references()[i].url);
      }
      if (page.text.empty()) scanner.Feed(arrived, true);
      const ScanResult finished = scanner.Finish();
      EXPECT_EQ(Describe(finished), whole) << page.path << " in pieces of " << piece;
      ASSERT_LE(settled.size(), finished.references.size()) << page.path;
      for (size_t i = 0; i < settled.size(); ++i)
        EXPECT_EQ(settled[i], finished.references[i].url) << page.path << " in pieces of " << piece;
      const size_t total = ScanReferences(page.text, page.syntax).references.size();
      if (piece == 1 && total > 0) {
        EXPECT_GT(found_early, 0u) << page.path << ": nothing found before the end";
      }
    }
  }
}

// A body that shows nothing yet may be replaced by a <frameset>, and its
// references with it: they are not settled until something in it shows.
TEST(ReferenceScanner, SettlesWhatNoFramesetCanTakeBack) {
  const struct {
    const char* arrived;
    size_t settled;
  } cases[] = {
      {"<head><link rel=stylesheet href=a.css></head><body><link rel=stylesheet href=b.css>", 1},
      {"<head><link rel=stylesheet href=a.css></head><body><p>x<link rel=stylesheet href=b.css>", 2},
      {"<body>  <img src=c.png><link rel=stylesheet href=d.css>", 2},  // an <img> ends frameset-ok
      {"<frameset><frame src=e.html><frameset><frame src=f.html>", 2},
  };
  for (const auto& c : cases) {
    ReferenceScanner scanner;
    scanner.Feed(c.arrived, false);
    EXPECT_EQ(scanner.settled(), c.settled) << c.arrived;
  }
  ReferenceScanner replaced;
  replaced.Feed("<body><link rel=stylesheet href=b.css>", false);
  replaced.Feed("<body><link rel=stylesheet href=b.css><frameset><frame src=g.html>", true);
  const ScanResult doc = replaced.Finish();
  ASSERT_EQ(doc.references.size(), 1u);
  EXPECT_EQ(doc.references[0].url, "g.html");
}

// Pages where a reference counts or not, or reads differently, by the
// state of the tree around it.
const char* const kTreeStatePages[] = {
    // Raw text, RCDATA and script data hide what looks like markup.
    "<title>a <img src=no1.png></title><textarea><img src=no2.png></textarea><style>/* <img src=no3.png> */"
    "</style><script>'<img src=no4.png>'</script><xmp><img src=no5.png></xmp><noembed><img src=no6.png>"
    "</noembed><noframes><img src=no7.png></noframes><iframe><img src=no8.png></iframe><img src=yes.png>",
    "<script><!--<script></script><img src=no.png></script>--></script><img src=yes.png>",
    "<plaintext><img src=no.png></plaintext>",
    // In SVG and MathML they do not, and <![CDATA[ is a section there.
    "<svg><style>@import 'a.css';<![CDATA[ p{background:url(b.png)} ]]></style><title><img src=c.png>"
    "</title><desc>d</desc><script><img src=e.png></script></svg>",
    "<math><mi><img src=a.png></mi><annotation-xml encoding=text/html><img src=b.png></annotation-xml>"
    "<mtext><svg><image href=c.png /></svg></mtext></math><![CDATA[<img src=d.png>]]>",
    // Breakout tags leave SVG; an end tag closes its SVG element or not.
    "<svg><g><p><image href=a.png></p><image href=b.png></svg><image src=c.png>",
    "<svg><foreignObject><div><image href=a.png></svg><image href=b.png></foreignObject></svg>",
    "<svg id=s1><use href='x.svg#a'/><svg id=s2><use xlink:href='y.svg#b'></use></svg><use href=z.svg#c /></svg>",
    "<svg><font color=red><img src=a.png></font></svg><svg><font><image href=b.png></font></svg>",
    // Templates are inert unless they are declarative shadow roots.
    "<template id=t1><img src=no1.png><template shadowrootmode=open><img src=no2.png></template></template>"
    "<div><template shadowrootmode=open id=t2><img src=yes1.png><base href=no/></template></div>"
    "<template shadowrootmode=bogus><img src=no3.png></template><img src=yes2.png>",
    // The first <base href> and what stands before it; <image> as <img>.
    "<link rel=stylesheet href=a.css><base target=x><base href=' sub/ '><base href=other/><image src=b.png>",
    // The head: explicit, implied, a second one ignored.
    "<!DOCTYPE html><html id=r><head id=h><head id=ignored><title>T</title></head><head><body id=b>",
    "<html><p>x<head id=late><body id=late2 background=no.png>",
    "<!doctype html><!-- c --><title>first</title><title>second</title>",
    "\xEF\xBB\xBF<!DOCTYPE html>\n<p>text",
    // Tables: background on cells; parts outside a table are ignored.
    "<td background=no.png><table background=t.png><tr><td background=c.png><th background=h.png></table>",
    // Frames: in a frameset only frames count; outside one, none do.
    "<frame src=no.html><frameset><frame src=a.html><img src=no.png><frameset><frame src=b.html></frameset>"
    "<noframes><img src=no2.png></noframes></frameset>",
    "<p>body first</p><frameset><frame src=no.html></frameset><img src=yes.png>",
    // picture's <source> only as its child.
    "<picture><source srcset='a.webp 1x'><div><source srcset=no.webp></div><img src=b.png></picture>"
    "<source srcset=no2.webp>",
    // After </body> and </html> the body goes on.
    "<body><p>x</body><img src=a.png></html><img src=b.png><!-- c -->",
    // Entities, duplicates, case and attribute edge cases.
    "<IMG SRC='a&amp;b.png' src=no.png><img src=c&ampd.png><img src=&#x41;.png><LINK REL=ICON HREF=i.ico>"
    "<a href=x id=&quot;q&quot;><input type=' image ' src=in.png><video poster=v.png></video>",
    // integrity and Content-Security-Policy.
    "<script src=s.js\n  integrity=sha-x></script><link rel=stylesheet href=l.css integrity=\"sha-y\">"
    "<meta http-equiv=' Content-Security-Policy ' content=x><link rel=canonical integrity=keep>",
    // Styles: @import, custom properties, var() uses.
    "<div style='--bg:url(p.png); background: var(--bg)'></div><style>@import url(i.css); :root{--x:url(q.png)}"
    " a{color:var(--c)}</style><base href=b/><p style='color:var(--c); width: var(--w)'>",
    // srcdoc frames, nested.
    "<iframe srcdoc=\"<img src=a.png><iframe srcdoc='<img src=b.png>'></iframe>\" src=no.html></iframe>",
    // Comments and doctypes.
    "<!-- <img src=no.png> --><!--> <img src=a.png> <!---> <img src=b.png><!--x--!><img src=c.png>",
    "<! bogus <img src=no.png> ><?pi <img src=no2.png> ?><img src=yes.png>",
    "<noscript><link rel=stylesheet href=n.css><img src=n.png></noscript>",
    "<object data=o.svg><embed src=e.svg></object>",
    "<body><body background=b.png id=x><body background=no.png>",
    "<frameset><frame src=a.html></frameset><frame src=no.html>",
    "<head><noscript><img src=a.png></noscript></head><img src=b.png>",
    "<svg><title><style>@import 'x.css';</style></title></svg><svg><style>a{}<g/>b{background:url(z.png)}</style>",
    "<template><style>@import 'no.css';</style><title>no</title></template><title>a&amp;b\r\nc</title>",
    "<textarea><title>no</title></textarea><svg><title>svg</title></svg><title>yes</title>",
    "<a><img src=1.png><div><img src=2.png></a><img src=3.png></div><div id=a><div id=a>",
    "<math><annotation-xml encoding='TEXT/HTML'><style>@import 'h.css';</style></annotation-xml></math>",
    "<svg><foreignObject><svg><use href=u.svg#a /></svg></foreignObject></svg>",
    // A frameset replaces a body that shows nothing yet, and what was in it.
    "<b><span style='background:url(gone.png)' id=gone><frameset id=f><frame src=a.html></frameset>",
    "<p>shown<frameset><frame src=no.html></frameset><img src=yes.png>",
    "<input type=hidden><frameset><frame src=a.html>",
    "<input type=text><frameset><frame src=no.html>",
    "</body><li><frameset shadowrootmode=open /><body id=x>",
    // End tags before the root imply it.
    "</html><html id=r background=x.png><head id=h>",
    "</head><head id=h><img src=a.png>",
};

// Where the two differ, Chromium decides; each case says what it does.
struct Departure {
  const char* page;
  const char* why;
  std::vector<std::string> urls;  // what the streaming scanner finds, in order
};

const Departure kDepartures[] = {
    {"<select><option><img src=a.png></option></select>",
     "Chromium keeps an <img> in a <select> (and loads it); the tree builder drops it", {"a.png"}},
    {"<math><style>@import 'm.css';</style><script src=m.js></script></math>",
     "MathML <style> and <script> are not HTML elements: Chromium neither applies nor runs them", {}},
    {"<svg><g></p><image href=a.png>",
     "</p> and </br> end SVG content, as the standard now has it and Chromium does: <image> is an HTML <img> "
     "there, without a src",
     {}},
    {"<table background=t.png><img src=a.png><tr><td><img src=b.png></table>",
     "in the order written: the tree moves a.png before its table, the browser meets it after t.png",
     {"t.png", "a.png", "b.png"}},
};

TEST(ReferenceScanner, DepartsFromTheTreeWhereChromiumDoes) {
  for (const Departure& d : kDepartures) {
    std::vector<std::string> urls;
    for (const Reference& ref : ScanReferences(d.page).references) urls.push_back(ref.url);
    EXPECT_EQ(urls, d.urls) << d.page << ": " << d.why;
    EXPECT_NE(Describe(ScanReferences(d.page)), Describe(ScanDocumentByTree(d.page))) << d.page << ": agrees now";
  }
}

TEST(ReferenceScanner, KeepsTheTreeStateThatDecidesWhatCounts) {
  for (const char* page : kTreeStatePages)
    EXPECT_EQ(Describe(ScanReferences(page)), Describe(ScanDocumentByTree(page))) << page;
}

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Start tags nested deeper than browsers build are text, for the tree (its
// parser bounded by NestingGuard.h) as for the scanner; what stands outside
// the deep part still counts, and every offset stays where it was written.
TEST(ReferenceScanner, ReadsTooDeepStartTagsAsTextAsTheTreeDoes) {
  const std::string deep = Repeat("<div>", kMaxNestingDepth + 8);
  const std::string pages[] = {
      deep + "<p style='background:url(deep.png)'><img src=void.png>" + Repeat("</div>", kMaxNestingDepth + 8) +
          "<base href=b/><img src=after.png>",
      Repeat("<ul><li>", 300) + "<img src=lists.png>" + Repeat("</ul>", 300) + "<title>t</title>",
      Repeat("<table><tr><td>", 150) + "<td background=cell.png>" + "<script>" + deep + "</script>" +
          "<svg><use href=u.svg#a /></svg>",
  };
  for (const std::string& page : pages) EXPECT_EQ(Describe(ScanReferences(page)), Describe(ScanDocumentByTree(page)));
}

TEST(ReferenceScanner, DeeplyNestedPageStillYieldsItsShallowReferences) {
  // Hundreds of thousands of nested elements: a tree builder would take
  // minutes; the references outside the deep part are still found.
  const std::string page = "<link rel=stylesheet href=a.css><img src=first.png>" + Repeat("<div>", 300000) +
                           Repeat("</div>", 300000) + "<img src=last.png>";
  const ScanResult doc = ScanReferences(page);
  std::vector<std::string> urls;
  for (const Reference& ref : doc.references) urls.push_back(ref.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"a.css", "first.png", "last.png"}));
  EXPECT_EQ(Describe(doc), Describe(ScanDocumentByTree(page)));
}

// Byte spans the tree got wrong: the edits rewrite exactly these bytes.
TEST(ReferenceScanner, SpansCoverWhatIsWritten) {
  const std::string page = "<base href=&amp;x/><title>\r\nT</title>";
  const ScanResult doc = ScanReferences(page);
  ASSERT_TRUE(doc.base_href);
  EXPECT_EQ(*doc.base_href, "&x/");
  // An unquoted value with a character reference, from its first byte (the
  // tree's span began after the reference).
  EXPECT_EQ(page.substr(doc.base_href_value.begin, doc.base_href_value.end - doc.base_href_value.begin), "&amp;x/");
  EXPECT_NE(ScanDocumentByTree(page).base_href_value.begin, doc.base_href_value.begin);
  // The title's bytes as written, its leading CR too (the tree left it out).
  EXPECT_EQ(doc.title_source, "\r\nT");
  EXPECT_EQ(doc.title, "\nT");
}

TEST(ReferenceScanner, ReadsXmlStylesheetsBeforeTheRoot) {
  const std::string page =
      "<?xml version='1.0'?><?xml-stylesheet href='a.css' type='text/css'?><?xml-stylesheet href=alt.css "
      "alternate='yes'?><?xml-stylesheet href=no.xsl type='text/xsl'?><svg><?xml-stylesheet href=no.css?>"
      "<image href=i.png /></svg>";
  EXPECT_EQ(Describe(ScanReferences(page, Syntax::kXml)), Describe(ScanDocumentByTree(page, Syntax::kXml)));
}

}  // namespace
}  // namespace webcrate::html
