#include "capture/mime/Charset.h"

#include <iconv.h>

#include <cerrno>

namespace webcrate::mime {

bool IsUtf8Label(std::string_view charset) {
  return charset.empty() || charset == "utf-8" || charset == "utf8" ||
         charset == "unicode-1-1-utf-8";
}

std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& charset) {
  // Browsers read these labels as windows-1252, whatever they claim.
  std::string from = charset;
  if (from == "iso-8859-1" || from == "latin1" || from == "us-ascii" || from == "ascii") from = "windows-1252";
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  int error = errno;
  iconv_close(cd);
  // A character cut off at the end of a prefix is left out, not a failure.
  if (result == static_cast<size_t>(-1) && error != EINVAL) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace webcrate::mime
