// Decoding arbitrary bytes in any encoding: the text is valid UTF-8, and
// every offset in it maps back to whole characters inside the input, in
// order, so edits found in the text always land on the fetched bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/encoding/Decode.h"
#include "capture/encoding/EncodingSniffing.h"
#include "capture/text/Utf8.h"

namespace {

using webcrate::encoding::Encoding;

void Check(std::string_view bytes, Encoding encoding) {
  webcrate::encoding::DecodedText decoded = webcrate::encoding::Decode(bytes, encoding);
  std::string_view text = decoded.text();
  const webcrate::encoding::PositionMap& map = decoded.map();
  size_t previous = 0;
  for (size_t at = 0; at < text.size();) {
    webcrate::text::DecodedCodePoint c = webcrate::text::DecodeUtf8(text, at);
    if (!c.valid) std::abort();
    webcrate::encoding::ByteRange r = map.OriginalRange(at, at + c.length);
    if (r.begin > r.end || r.end > bytes.size() || r.begin < previous) std::abort();
    previous = r.begin;
    at += c.length;
  }
  if (map.OriginalOffset(text.size()) > bytes.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr int kEncodings = static_cast<int>(Encoding::kXUserDefined) + 1;
  const auto encoding = static_cast<Encoding>(data[0] % kEncodings);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Check(bytes, encoding);
  webcrate::encoding::DetermineDocumentEncoding(bytes, "", std::nullopt);
  webcrate::encoding::DetermineXmlDocumentEncoding(bytes, "");
  webcrate::encoding::DetermineStylesheetEncoding(bytes, "", encoding);
  return 0;
}
