/*
 * Forwards each step of a capture to the component by member name, reporting failures as
 * kCannotFetch under the component's name.
 */
#include "platform/windows/Message.h"

namespace webcrate::platform {
namespace {

automation::FailureContext PageFailure(const automation::Object& component) {
  return {FailureNumber::kCannotFetch, component.Name()};
}

}  // namespace

void Message::CreateMHTMLBody(const Text& url) {
  // Has to live through the call, which gets its address and may replace the string.
  automation::Bstr address(url);
  message_.Call(L"CreateMHTMLBody", {automation::TextReferenceArgument(address)},
                PageFailure(message_));
}

std::unique_ptr<Stream> Message::GetStream() const {
  const automation::FailureContext context = PageFailure(message_);
  automation::Variant stream = message_.Call(L"GetStream", {}, context);
  return std::make_unique<Stream>(stream.TakeObject(message_.Name() + " stream", "GetStream", context));
}

automation::Bstr Stream::ReadText() const {
  const automation::FailureContext context = PageFailure(stream_);
  // TakeText moves the string out before the temporary Variant is cleared.
  return stream_.Call(L"ReadText", {}, context).TakeText("ReadText", context);
}

}  // namespace webcrate::platform
