// The message component: captures the page at an address, with everything
// it needs to display, and holds it as one MHTML message.
#pragma once

#include <memory>
#include <string>

#include "capture/CaptureOptions.h"
#include "os/CleanUp.h"
#include "platform/posix/Stream.h"

namespace webcrate::platform {

class Message {
 public:
  // `clean_up` (may be null) is told of what a capture leaves on the system.
  Message(capture::CaptureOptions options, os::CleanUp* clean_up);

  // Captures the page at `url`. Throws Failure when the page itself cannot
  // be fetched; resources it refers to that fail are left out.
  void CreateMHTMLBody(const std::string& url);

  // The complete message in its serialized form.
  std::unique_ptr<Stream> GetStream() const;

 private:
  capture::CaptureOptions options_;
  os::CleanUp* clean_up_;
  std::shared_ptr<const std::string> serialized_;
};

}  // namespace webcrate::platform
