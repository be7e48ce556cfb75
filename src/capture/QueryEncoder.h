// A URL's query written in the encoding of the document or stylesheet the
// reference stands in, as browsers request it.
#pragma once

#include <string>

#include "capture/encoding/Encoder.h"
#include "capture/encoding/Encoding.h"
#include "capture/url/Url.h"

namespace webcrate::capture {

class QueryEncoder : public url::QueryEncoding {
 public:
  // Writes `encoding`'s output encoding (UTF-8 for UTF-16 and replacement).
  explicit QueryEncoder(encoding::Encoding encoding) : encoder_(encoding) {}

  bool Encode(char32_t code_point, std::string& out) override { return encoder_.Encode(code_point, out); }
  void Finish(std::string& out) override { encoder_.Finish(out); }

 private:
  encoding::TextEncoder encoder_;
};

}  // namespace webcrate::capture
