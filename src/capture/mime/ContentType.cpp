/*
 * Reduces a raw Content-Type value to a lower-case media type or charset label, and rejects bytes
 * that are not HTTP token characters (bar the type's one slash), so either can go into a header as
 * it is. Input that fails gives "", which MediaTypeOrOctetStream turns into a type that can still
 * be declared. CharsetFromBom reads the body instead.
 */
#include "capture/mime/ContentType.h"

#include "capture/text/Ascii.h"

namespace webcrate::mime {

std::string MediaTypeOf(std::string_view content_type) {
  std::string_view essence = text::Trim(content_type.substr(0, content_type.find(';')));
  size_t slash = essence.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) return "";
  for (size_t i = 0; i < essence.size(); ++i) {
    // A second slash is no token character, so "a/b/c" is refused here.
    if (i != slash && !text::IsHttpTokenChar(essence[i])) return "";
  }
  return text::ToLower(essence);
}

std::string MediaTypeOrOctetStream(std::string_view content_type) {
  std::string type = MediaTypeOf(content_type);
  return type.empty() ? "application/octet-stream" : type;
}

std::string CharsetFromContentType(std::string_view content_type) {
  size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    size_t next = rest.find(';');
    std::string_view param = text::Trim(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && text::ToLower(text::Trim(param.substr(0, eq))) == "charset") {
      std::string_view value = text::Trim(param.substr(eq + 1));
      // The size test keeps a lone quote from matching itself as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      std::string charset = text::ToLower(text::Trim(value));
      for (char c : charset) {
        if (!text::IsHttpTokenChar(c)) return "";  // never let a label break a header
      }
      // The first charset parameter decides; later ones are not looked at.
      return charset;
    }
    // `next` counts from `rest`, so it is shifted back to an offset in the whole value: in
    // "a/b;x=1;charset=y", 3 + 1 + 3 gives 7, the second semicolon.
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return "";
}

std::string CharsetFromBom(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return "utf-8";
  if (bytes.substr(0, 2) == "\xFF\xFE") return "utf-16le";
  if (bytes.substr(0, 2) == "\xFE\xFF") return "utf-16be";
  return "";
}

}  // namespace webcrate::mime
