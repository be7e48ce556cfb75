// The archive writer against an independent reader: the fuzz input becomes a
// header and a few parts, the writer serializes them, GMime parses the
// result back, and every part must come back in order with its type, its
// location and every body byte unchanged.
#include <fuzzer/FuzzedDataProvider.h>
#include <gmime/gmime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/mhtml/HeaderValues.h"
#include "capture/mhtml/MhtmlWriter.h"
#include "capture/mime/ContentType.h"

namespace {

using webcrate::mhtml::Part;

[[noreturn]] void Fail(const char* what, size_t index, const std::string& want = "",
                       const std::string& got = "") {
  std::fprintf(stderr, "round trip broken: %s (part %zu)\n  wrote: %s\n  read:  %s\n", what, index,
               want.c_str(), got.c_str());
  std::abort();
}

// A header's value as written, without GMime's decoding of encoded words.
std::string RawHeader(GMimeObject* object, const char* name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  GMimeHeader* header = g_mime_header_list_get_header(list, name);
  if (!header) return "(missing)";
  std::string value = g_mime_header_get_raw_value(header);
  const char* space = " \t\r\n";
  size_t begin = value.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return value.substr(begin, value.find_last_not_of(space) - begin + 1);
}

std::string DecodedBody(GMimePart* part) {
  GMimeStream* stream = g_mime_stream_mem_new();
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content) g_mime_data_wrapper_write_to_stream(content, stream);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  std::string body(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(stream);
  return body;
}

const char* const kTypes[] = {"text/html", "text/css", "image/png", "application/javascript",
                              "image/svg+xml", "font/woff2", "application/json"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    g_mime_init();
    return true;
  }();
  (void)ready;

  FuzzedDataProvider input(data, size);
  webcrate::mhtml::Header header;
  header.snapshot_location = input.ConsumeRandomLengthString(200);
  header.subject = input.ConsumeRandomLengthString(200);
  header.date = input.ConsumeIntegral<int32_t>();
  std::vector<Part> parts(input.ConsumeIntegralInRange<size_t>(1, 4));
  for (Part& part : parts) {
    // Mostly real types, so both encodings are exercised; sometimes garbage.
    if (input.ConsumeBool()) {
      part.content_type = input.ConsumeRandomLengthString(40);
    } else {
      part.content_type = kTypes[input.ConsumeIntegralInRange<size_t>(0, std::size(kTypes) - 1)];
    }
    part.charset = input.ConsumeRandomLengthString(20);
    part.location = input.ConsumeRandomLengthString(200);
    part.body = input.ConsumeRandomLengthString(4000);
  }
  if (input.remaining_bytes() > 0 && !parts.empty()) parts.back().body += input.ConsumeRemainingBytesAsString();

  const std::vector<Part> expected = parts;
  std::string archive = webcrate::mhtml::WriteMhtml(header, std::move(parts));
  for (unsigned char c : archive) {
    if (c >= 0x80) Fail("8-bit byte in the archive", 0);
  }

  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(archive.data(), archive.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (!message) Fail("no message", 0);
  const std::string snapshot = webcrate::mhtml::HeaderSafeUrl(header.snapshot_location);
  const std::string read_snapshot = RawHeader(GMIME_OBJECT(message), "Snapshot-Content-Location");
  if (read_snapshot != snapshot) Fail("snapshot location", 0, snapshot, read_snapshot);
  GMimeObject* top = g_mime_message_get_mime_part(message);
  if (!top || !GMIME_IS_MULTIPART(top)) Fail("not multipart", 0);
  GMimeMultipart* multipart = GMIME_MULTIPART(top);
  if (static_cast<size_t>(g_mime_multipart_get_count(multipart)) != expected.size()) {
    Fail("part count", expected.size());
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    GMimeObject* object = g_mime_multipart_get_part(multipart, static_cast<int>(i));
    if (!GMIME_IS_PART(object)) Fail("not a leaf part", i);
    char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
    std::string got_type = type ? type : "";
    g_free(type);
    const std::string want_type = webcrate::mime::MediaTypeOrOctetStream(expected[i].content_type);
    if (got_type != want_type) Fail("type", i, want_type, got_type);
    const std::string location = webcrate::mhtml::HeaderSafeUrl(expected[i].location);
    const std::string read_location = RawHeader(object, "Content-Location");
    if (!expected[i].location.empty() && read_location != location) {
      Fail("location", i, location, read_location);
    }
    const std::string body = DecodedBody(GMIME_PART(object));
    if (body != expected[i].body) Fail("body", i, expected[i].body, body);
  }
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return 0;
}
