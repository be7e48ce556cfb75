#include "platform/posix/Message.h"

#include "Failure.h"
#include "capture/Capture.h"
#include "capture/mhtml/MhtmlWriter.h"

namespace webcrate::platform {

Message::Message(capture::CaptureOptions options, os::CleanUp* clean_up)
    : options_(std::move(options)), clean_up_(clean_up) {}

void Message::CreateMHTMLBody(const std::string& url) {
  capture::CapturedPage page = capture::CapturePage(url, options_, clean_up_);
  serialized_ = std::make_shared<const std::string>(
      mhtml::WriteMhtml(page.header, std::move(page.parts)));
}

std::unique_ptr<Stream> Message::GetStream() const {
  if (!serialized_) {
    throw Failure(FailureNumber::kInternal, "", "the message holds no page: capture one first");
  }
  return std::make_unique<Stream>(serialized_);
}

}  // namespace webcrate::platform
