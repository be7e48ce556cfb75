#include "capture/mhtml/ArchiveSize.h"

#include "capture/mhtml/EncodedSize.h"

namespace webcrate::mhtml {
namespace {

// The top-level header text that does not depend on the inputs, and the
// closing delimiter, with room to spare.
constexpr std::size_t kFixedTop = 512;
// A part's fixed header text and line ends, plus the encoder's scratch.
constexpr std::size_t kFixedPart = 256;
// The longest media type a bad one is replaced with.
constexpr std::size_t kFallbackType = sizeof "application/octet-stream";

// Worst growth of each input byte in a header: a URL byte becomes "%XX";
// a title byte may become U+FFFD, each of whose bytes is "=XX" in an
// encoded-word, with the words' own overhead on top.
constexpr std::size_t kUrlGrowth = 3;
constexpr std::size_t kSubjectGrowth = 12;
constexpr std::size_t kCharsetGrowth = 2;

}  // namespace

std::size_t ArchiveSizeBound(const Header& header, const std::vector<Part>& parts,
                             std::size_t boundary_size) {
  std::size_t size = kFixedTop + 2 * boundary_size + kUrlGrowth * header.snapshot_location.size() +
                     kSubjectGrowth * header.subject.size();
  for (const Part& part : parts) {
    size += kFixedPart + boundary_size + kFallbackType + part.content_type.size() +
            kCharsetGrowth * part.charset.size() + kUrlGrowth * part.location.size() +
            (IsTextType(part.content_type) ? QuotedPrintableSizeBound(part.body)
                                           : Base64EncodedSize(part.body.size()));
  }
  return size;
}

}  // namespace webcrate::mhtml
