#include "capture/ArrivingPage.h"

#include <string>

#include "capture/encoding/Bom.h"
#include "capture/encoding/Decoders.h"
#include "capture/encoding/EncodingSniffing.h"
#include "capture/encoding/Prescan.h"
#include "capture/mime/ContentType.h"
#include "capture/mime/MediaType.h"

namespace webcrate::capture {

ArrivingPage::State ArrivingPage::Decide(const fetch::Arrival& arrival) const {
  const std::string media_type = mime::MediaTypeOf(arrival.content_type);
  // Without a type of its own the page's first bytes decide what it is.
  if (media_type != "text/html") return State::kWhole;
  const std::string_view body = arrival.body;
  if (body.size() < 3) return State::kUndecided;  // a byte-order mark may be coming
  // The whole page is then read without its BOM, at other offsets.
  if (encoding::SniffBom(body)) return State::kWhole;
  const std::string transport = mime::CharsetFromContentType(arrival.content_type);
  const encoding::SniffedEncoding sniffed = encoding::DetermineDocumentEncoding(body, transport, std::nullopt);
  // A <meta> may still come within the first bytes.
  if (sniffed.source != encoding::EncodingSource::kTransport && body.size() < encoding::kPrescanLength)
    return State::kUndecided;
  return sniffed.encoding.value_or(encoding::Encoding::kUtf8) == encoding::Encoding::kUtf8 ? State::kReading
                                                                                           : State::kWhole;
}

std::vector<FoundReference> ArrivingPage::Read(const fetch::Arrival& arrival) {
  if (state_ == State::kUndecided) {
    state_ = Decide(arrival);
    if (state_ == State::kReading) {
      url_ = url::Url::Parse(arrival.final_url);
      if (!url_) state_ = State::kWhole;
    }
  }
  if (state_ != State::kReading) return {};
  scanner_.Feed(arrival.body, false);
  if (!base_ && scanner_.base_href()) {
    const std::string& href = *scanner_.base_href();
    // Read whole, a base that is not UTF-8 holds U+FFFD where it does not.
    if (encoding::ValidUtf8Prefix(href) != href.size()) {
      state_ = State::kWhole;
      return {};
    }
    base_ = url::Url::Parse(href, &*url_).value_or(*url_);
  }
  std::vector<FoundReference> found;
  const std::vector<html::Reference>& references = scanner_.references();
  for (const size_t settled = scanner_.settled(); handed_out_ < settled; ++handed_out_) {
    const html::Reference& ref = references[handed_out_];
    if (ref.resolved_late || !ref.custom_property.empty() || ref.initial_value) continue;
    // The whole page may be read with U+FFFD for bytes that are not UTF-8.
    if (encoding::ValidUtf8Prefix(ref.url) != ref.url.size()) continue;
    AddFound(ref, *url_, base_.value_or(*url_), std::nullopt, found);
  }
  return found;
}

}  // namespace webcrate::capture
