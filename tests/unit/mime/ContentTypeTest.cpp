#include "capture/mime/ContentType.h"

#include <gtest/gtest.h>

namespace webcrate::mime {
namespace {

TEST(MediaTypeOrOctetStream, NormalizesOrFallsBack) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"text/html", "text/html"},
      {"Image/SVG+XML", "image/svg+xml"},
      {" text/css ; charset=utf-8", "text/css"},
      {"", "application/octet-stream"},
      {"html", "application/octet-stream"},
      {"text/", "application/octet-stream"},
      {"text/ht ml", "application/octet-stream"},
      {"text/html\r\nX-Evil: 1", "application/octet-stream"},
      {"text/h\xC3\xA9", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaTypeOrOctetStream(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace webcrate::mime
