// The page read while it arrives, so that what it needs is fetched while the
// rest of it loads: on a big page the stylesheets and images start long
// before the last byte, and their own references sooner too.
//
// Only an HTML page read as UTF-8 is read so (by far the most common kind,
// and the one whose bytes the scanner reads as they stand); any other is
// read once it is whole, as before. Of what is found early only what the
// whole page surely keeps is handed out: references a <frameset> may still
// take back wait, and so do those the page resolves only once it is whole
// (custom-property urls and legacy kinds a later <base> may move).
#pragma once

#include <optional>
#include <vector>

#include "capture/ResponseReader.h"
#include "capture/encoding/Encoding.h"
#include "capture/fetch/Fetcher.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/url/Url.h"

namespace webcrate::capture {

class ArrivingPage {
 public:
  // More of the page has come: what it surely references, found since the
  // last call. Nothing while it is not yet known to be HTML read as UTF-8.
  std::vector<FoundReference> Read(const fetch::Arrival& arrival);

  // The scanner that has read the page so far; null when it is not being
  // read so. For ReadReferences, once the page is whole.
  html::ReferenceScanner* scanner() { return state_ == State::kReading ? &scanner_ : nullptr; }

 private:
  enum class State { kUndecided, kReading, kWhole };
  // Whether the page can be read as it arrives, once enough has come to tell.
  State Decide(const fetch::Arrival& arrival) const;

  State state_ = State::kUndecided;
  html::ReferenceScanner scanner_;
  size_t handed_out_ = 0;  // references of scanner_ looked at
  std::optional<url::Url> url_;
  std::optional<url::Url> base_;  // from the first <base href>, once met
};

}  // namespace webcrate::capture
