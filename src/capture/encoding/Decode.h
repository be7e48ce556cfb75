// Decoding fetched bytes to UTF-8 the way a browser reads them, keeping the
// way back from each piece of text to the bytes it came from.
#pragma once

#include <string>
#include <string_view>

#include "capture/encoding/Encoding.h"
#include "capture/encoding/PositionMap.h"

namespace webcrate::encoding {

class DecodedText {
 public:
  // UTF-8, never with a BOM.
  std::string_view text() const { return borrowed_ ? view_ : std::string_view(owned_); }
  // From offsets in text() to offsets in the bytes given to Decode().
  const PositionMap& map() const { return map_; }
  // The encoding the bytes were read in (a BOM overrides the one asked for).
  Encoding encoding() const { return encoding_; }
  // True when text() points into the bytes given to Decode(), which must
  // then outlive this object.
  bool borrowed() const { return borrowed_; }

 private:
  friend DecodedText Decode(std::string_view bytes, Encoding encoding);
  std::string owned_;
  std::string_view view_;
  bool borrowed_ = false;
  PositionMap map_;
  Encoding encoding_ = Encoding::kUtf8;
};

// `bytes` as text. A BOM at the start picks UTF-8 or UTF-16 whatever
// `encoding` says and is left out; what does not decode becomes U+FFFD;
// replacement gives one U+FFFD for any non-empty input. Valid UTF-8 is not
// copied. Throws std::runtime_error when the C library cannot convert the
// encoding (its gconv modules are missing).
DecodedText Decode(std::string_view bytes, Encoding encoding);

}  // namespace webcrate::encoding
