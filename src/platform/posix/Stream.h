// The stream component: the serialized message as text.
#pragma once

#include <memory>
#include <string>

namespace webcrate::platform {

class Stream {
 public:
  explicit Stream(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

  // The stream's whole content. The archive can be hundreds of megabytes,
  // so it is shared, not copied.
  const std::string& ReadText() const { return *text_; }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace webcrate::platform
