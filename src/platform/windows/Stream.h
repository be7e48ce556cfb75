// The stream the message component hands back ("ADODB.Stream" on Windows).
#pragma once

#include "platform/windows/Automation.h"

namespace webcrate::platform {

class Stream {
 public:
  explicit Stream(automation::Object stream) : stream_(std::move(stream)) {}

  // The stream's whole content, as the component's own string: the archive
  // can be hundreds of megabytes, so it is handed on without a copy.
  automation::Bstr ReadText() const;

 private:
  automation::Object stream_;
};

}  // namespace webcrate::platform
