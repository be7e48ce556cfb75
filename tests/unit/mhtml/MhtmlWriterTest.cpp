/*
 * Writes whole archives with WriteMhtml and compares what GMime reads from them with the parts
 * that went in. Parse copies GMime's objects into plain structs, so the tests compare values and
 * hold no library pointers. The page functions build fresh, identical parts on each call, which
 * matters because writing empties the bodies it is given. Other tests look at the raw text for
 * header order, delimiters and injected lines, or at the string's size and capacity against
 * ArchiveSizeBound.
 */
#include "capture/mhtml/MhtmlWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GMimeSupport.h"
#include "capture/mhtml/ArchiveSize.h"
#include "capture/mhtml/Boundary.h"

namespace webcrate::mhtml {
namespace {

using testing::AllByteValues;
using testing::IsCrlfAscii;

// Drops one reference rather than destroying the object outright, so a stream that the parser also
// holds stays alive until both have let go.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// For strings the caller must free: copies, then releases, with null read as empty. Passing a
// borrowed pointer here would free memory that GMime still owns.
std::string TakeString(char* owned) {
  std::string s = owned ? owned : "";
  g_free(owned);
  return s;
}

std::string Text(const char* borrowed) { return borrowed ? borrowed : "<none>"; }

struct ParsedPart {
  std::string type;
  std::string charset;
  std::string location;
  GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
  std::string body;
};

// The defaults show how far parsing got: Parse returns early when a level is missing, leaving date
// at -1 and from_count at 0, so a broken archive fails on values instead of crashing.
struct ParsedArchive {
  std::string subject;
  std::string snapshot_location;
  std::string type;
  std::string related_type;
  std::string boundary;
  std::time_t date = -1;
  int from_count = 0;
  std::vector<ParsedPart> parts;
};

std::string DecodedContent(GMimePart* part) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  // Writing the content through its wrapper undoes the transfer encoding, so the stream receives
  // the decoded bytes.
  g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), stream.get());
  const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  // The byte array belongs to the stream, so it is copied before the stream is released on return.
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// Reads an archive back with GMime, which shares none of our code.
ParsedArchive Parse(const std::string& archive) {
  testing::EnsureGMime();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(archive.data(), archive.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  ParsedArchive parsed;
  if (!message) return parsed;
  GMimeObject* top = GMIME_OBJECT(message.get());
  parsed.subject = Text(g_mime_message_get_subject(message.get()));
  parsed.snapshot_location = Text(g_mime_object_get_header(top, "Snapshot-Content-Location"));
  if (GDateTime* date = g_mime_message_get_date(message.get())) {
    parsed.date = static_cast<std::time_t>(g_date_time_to_unix(date));
  }
  if (InternetAddressList* from = g_mime_message_get_from(message.get())) {
    parsed.from_count = internet_address_list_length(from);
  }
  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  if (!body) return parsed;
  parsed.type = TakeString(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(body)));
  parsed.related_type = Text(g_mime_object_get_content_type_parameter(body, "type"));
  if (!GMIME_IS_MULTIPART(body)) return parsed;
  GMimeMultipart* multipart = GMIME_MULTIPART(body);
  parsed.boundary = Text(g_mime_multipart_get_boundary(multipart));
  for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
    GMimeObject* object = g_mime_multipart_get_part(multipart, i);
    ParsedPart part;
    part.type = TakeString(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object)));
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    part.charset = charset ? charset : "";
    // Just leaf parts have content to decode; another kind of object keeps the default location,
    // encoding and body.
    if (GMIME_IS_PART(object)) {
      GMimePart* leaf = GMIME_PART(object);
      part.location = Text(g_mime_part_get_content_location(leaf));
      part.encoding = g_mime_part_get_content_encoding(leaf);
      part.body = DecodedContent(leaf);
    }
    parsed.parts.push_back(std::move(part));
  }
  return parsed;
}

// Names of the top-level header fields, in order, after unfolding.
std::vector<std::string> TopHeaderNames(const std::string& archive) {
  std::vector<std::string> names;
  const std::string head = archive.substr(0, archive.find("\r\n\r\n"));
  for (std::size_t at = 0; at < head.size();) {
    std::size_t end = head.find("\r\n", at);
    // The cut at the blank line also took the last field's CRLF, so that field runs to the end of
    // head.
    if (end == std::string::npos) end = head.size();
    // A line that starts with a space or tab continues the field above and has no name of its own.
    if (head[at] != ' ' && head[at] != '\t') names.push_back(head.substr(at, head.find(':', at) - at));
    at = end + 2;
  }
  return names;
}

// The fixed seed gives the same bytes on each call. Tests build a page once to write and again to
// compare or measure, and the two must be identical.
std::string RandomBinary(std::size_t n) {
  std::mt19937 engine(7);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(engine());
  return bytes;
}

const std::string kTitle = "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";

// Each body strains an encoder in its own way: literal equals signs, a run longer than a line,
// blanks before a CRLF, bare LFs, all byte values sent as text, and empty bodies of both
// encodings. The 5000 binary bytes leave 2 over after groups of 3, so the base64 ends in padding.
std::vector<Part> SamplePage() {
  return {
      {"text/html", "utf-8", "https://example.com/",
       "<!DOCTYPE html>\r\n<html><head><title>" + kTitle +
           "</title></head>\r\n<body style=\"a=b\">" + std::string(200, 'x') + "  \r\n</body>\n"},
      {"text/css", "", "https://example.com/a.css", "body {\n  color: red;\n}\n\n"},
      {"text/plain", "", "https://example.com/bytes", AllByteValues() + "\r\n" + AllByteValues()},
      {"image/png", "", "https://example.com/i.png", RandomBinary(5000)},
      {"application/javascript", "", "https://example.com/s.js", "let a = 1;\r\n"},
      {"image/svg+xml", "", "https://example.com/e.svg", ""},
      {"font/woff2", "", "https://example.com/f.woff2", ""},
  };
}

// Must stay below kTitle, which it copies: constants in one file are initialized in order of
// definition.
const Header kHeader{"https://example.com/", kTitle, 1700000000};

TEST(WriteMhtml, GMimeReadsBackEveryPartExactly) {
  const std::vector<Part> expected = SamplePage();
  const std::string archive = WriteMhtml(kHeader, SamplePage());
  const ParsedArchive parsed = Parse(archive);

  EXPECT_EQ(parsed.subject, kTitle);
  EXPECT_EQ(parsed.snapshot_location, "https://example.com/");
  EXPECT_EQ(parsed.date, 1700000000);
  EXPECT_EQ(parsed.from_count, 1);
  EXPECT_EQ(parsed.type, "multipart/related");
  EXPECT_EQ(parsed.related_type, "text/html");
  EXPECT_NE(parsed.boundary.find("=_"), std::string::npos) << parsed.boundary;

  // Stops the test on a wrong count, because the loop indexes both lists with the same i.
  ASSERT_EQ(parsed.parts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Part& want = expected[i];
    const ParsedPart& got = parsed.parts[i];
    EXPECT_EQ(got.type, want.content_type) << i;
    EXPECT_EQ(got.charset, want.charset) << i;
    EXPECT_EQ(got.location, want.location) << i;
    // The writer's choice of encoding has to agree with IsTextType for each part, the empty ones
    // included.
    EXPECT_EQ(got.encoding, IsTextType(want.content_type) ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
                                                          : GMIME_CONTENT_ENCODING_BASE64)
        << i;
    EXPECT_EQ(got.body, want.body) << want.location;
  }
}

TEST(WriteMhtml, IsCrlfAsciiWithHeadersInOrderAndClosed) {
  const std::string archive = WriteMhtml(kHeader, SamplePage());
  EXPECT_TRUE(IsCrlfAscii(archive));
  const std::vector<std::string> want = {"From", "Snapshot-Content-Location", "Subject",
                                         "Date", "MIME-Version",              "Content-Type"};
  EXPECT_EQ(TopHeaderNames(archive), want);
  EXPECT_NE(archive.find("Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\""),
            std::string::npos);

  // The boundary differs in each archive, so it is read from the parsed one.
  const std::string boundary = Parse(archive).boundary;
  ASSERT_FALSE(boundary.empty());
  EXPECT_TRUE(archive.ends_with("\r\n--" + boundary + "--\r\n"));
  // One delimiter per part plus the closing one: no body line looks like one.
  std::size_t delimiters = 0;
  for (std::size_t at = 0; (at = archive.find("\n--" + boundary, at)) != std::string::npos; ++at) {
    ++delimiters;
  }
  // The sample's seven parts give eight delimiters.
  EXPECT_EQ(delimiters, SamplePage().size() + 1);
}

TEST(WriteMhtml, ReleasesEachBody) {
  std::vector<Part> parts = SamplePage();
  WriteMhtml(kHeader, std::move(parts));
  // Reading parts after std::move works because WriteMhtml empties the caller's own elements. Had
  // it taken the vector over as a whole, the size would be 0 and the test would stop here.
  ASSERT_EQ(parts.size(), SamplePage().size());
  for (const Part& part : parts) {
    EXPECT_TRUE(part.body.empty()) << part.location;
    EXPECT_FALSE(part.location.empty());
  }
}

// Two bodies of about 1 MiB, one per encoding, so that encoding growth outweighs the headers. A
// text line of 73 bytes becomes 79 characters once its equals sign and two non-ASCII bytes are
// escaped, which is past 76 and needs a soft break.
std::vector<Part> LargePage() {
  std::string text;
  while (text.size() < (1 << 20)) text += "<p class=\"x\">caf\xC3\xA9 " + std::string(50, 'w') + "</p>\r\n";
  return {
      {"text/html", "utf-8", "https://example.com/", text},
      {"image/png", "", "https://example.com/i.png", RandomBinary(1 << 20)},
  };
}

// Puts line breaks in the type, charset and location, quotes in a charset and a trailing blank in
// a location, and ends with a part that has nothing but a body.
std::vector<Part> HostilePage() {
  return {
      {"text/html\r\nX-Evil: type", "utf-8\r\nX-Evil: charset", "https://x/\nX-Evil: location", "<p>"},
      {"image/png", "a \"quoted\" name", "https://x/caf\xC3\xA9 ", "\x89PNG"},
      {"", "", "", AllByteValues()},
  };
}

const Header kHostileHeader{"https://x/\r\nX-Evil: top", "title\r\nX-Evil: \xFF\xFE subject", 0};

TEST(WriteMhtml, ReservesOnceFromABoundNeverExceeded) {
  // One sample stands for the boundary of every archive below, which holds as long as all
  // boundaries have the same length.
  const std::size_t boundary_size = MakeBoundary().size();
  const struct {
    const char* name;
    const Header& header;
    // A function rather than a vector, as each case needs the page twice: once to compute the
    // bound and once to be consumed by the writer.
    std::vector<Part> (*page)();
  } cases[] = {
      {"sample", kHeader, SamplePage},
      {"hostile", kHostileHeader, HostilePage},
      {"large", kHeader, LargePage},
      {"empty", kHeader, [] { return std::vector<Part>{}; }},
  };
  for (const auto& c : cases) {
    const std::size_t bound = ArchiveSizeBound(c.header, c.page(), boundary_size);
    const std::string archive = WriteMhtml(c.header, c.page());
    EXPECT_LE(archive.size(), bound) << c.name;
    // Had the string grown past its reservation, its capacity would have
    // at least doubled.
    EXPECT_LT(archive.capacity(), 2 * bound) << c.name;
  }
  // And the bound is close enough not to waste memory on a big page.
  const std::size_t size = WriteMhtml(kHeader, LargePage()).size();
  // The slack allowed is an eighth: an archive of 2,600,000 bytes needs a bound below 2,925,000.
  EXPECT_LT(ArchiveSizeBound(kHeader, LargePage(), boundary_size), size + size / 8);
}

TEST(WriteMhtml, GivesEachArchiveItsOwnBoundary) {
  EXPECT_NE(Parse(WriteMhtml(kHeader, SamplePage())).boundary,
            Parse(WriteMhtml(kHeader, SamplePage())).boundary);
}

TEST(WriteMhtml, HostileValuesCannotAddHeaders) {
  const std::string archive = WriteMhtml(kHostileHeader, HostilePage());
  EXPECT_TRUE(IsCrlfAscii(archive));
  // The text may survive inside a value; what must not happen is that it starts a line, where it
  // would be read as a field.
  EXPECT_EQ(archive.find("\nX-Evil"), std::string::npos);

  const ParsedArchive parsed = Parse(archive);
  EXPECT_EQ(parsed.snapshot_location, "https://x/%0D%0AX-Evil:%20top");
  EXPECT_EQ(parsed.subject, "title  X-Evil: \xEF\xBF\xBD\xEF\xBF\xBD subject");
  ASSERT_EQ(parsed.parts.size(), 3u);
  // A type with a line break is replaced whole, not cut at the break, and its charset is dropped
  // in the same way.
  EXPECT_EQ(parsed.parts[0].type, "application/octet-stream");
  EXPECT_EQ(parsed.parts[0].charset, "");
  EXPECT_EQ(parsed.parts[0].location, "https://x/%0AX-Evil:%20location");
  EXPECT_EQ(parsed.parts[0].body, "<p>");
  EXPECT_EQ(parsed.parts[1].charset, "a \"quoted\" name");
  // The trailing blank is escaped, since a header reader would otherwise trim it.
  EXPECT_EQ(parsed.parts[1].location, "https://x/caf%C3%A9%20");
  EXPECT_EQ(parsed.parts[1].body, "\x89PNG");
  EXPECT_EQ(parsed.parts[2].type, "application/octet-stream");
  EXPECT_EQ(parsed.parts[2].body, AllByteValues());
}

// The Subject field stays even when empty, and an archive without parts still needs its closing
// delimiter to parse as a multipart.
TEST(WriteMhtml, WritesAnEmptyTitleAndNoParts) {
  const std::string archive = WriteMhtml({"https://example.com/", "", 0}, {});
  EXPECT_TRUE(IsCrlfAscii(archive));
  EXPECT_NE(archive.find("\r\nSubject:\r\n"), std::string::npos);
  const ParsedArchive parsed = Parse(archive);
  EXPECT_EQ(parsed.type, "multipart/related");
  EXPECT_TRUE(parsed.parts.empty());
  EXPECT_TRUE(archive.ends_with("--" + parsed.boundary + "--\r\n"));
}

}  // namespace
}  // namespace webcrate::mhtml
