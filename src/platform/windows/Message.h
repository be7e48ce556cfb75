// The message component, "CDO.Message": captures the page at an address
// with everything it needs, and hands the archive over as a stream.
#pragma once

#include <memory>

#include "Text.h"
#include "platform/windows/Automation.h"
#include "platform/windows/Stream.h"

namespace webcrate::platform {

class Message {
 public:
  explicit Message(automation::Object message) : message_(std::move(message)) {}

  // Calls CreateMHTMLBody with the address by reference and none of its
  // optional arguments. Failure 22 when the component cannot capture it.
  void CreateMHTMLBody(const Text& url);

  // The complete message in its serialized form.
  std::unique_ptr<Stream> GetStream() const;

 private:
  automation::Object message_;
};

}  // namespace webcrate::platform
