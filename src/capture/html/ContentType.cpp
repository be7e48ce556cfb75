/*
 * Turns header text and leading bytes into lower-case labels, with an empty string standing for no
 * usable answer. The two header readers cut at semicolons, trim each piece and hold it to the same
 * set of token characters, so their results carry no spaces, double quotes or control bytes. The
 * functions share no state and can be called in any order.
 */
#include "capture/html/ContentType.h"

namespace webcrate::html {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsTokenChar(char c) {
  // Bytes from 0x80 up fail either way: they are negative where char is signed and above 0x7f
  // where it is not.
  if (c <= ' ' || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

}  // namespace

std::string MimeTypeOf(std::string_view content_type) {
  std::string_view essence = Trim(content_type.substr(0, content_type.find(';')));
  size_t slash = essence.find('/');
  // Text is needed on both sides of the first slash; a second one fails the token test, so "a/b/c"
  // gives "".
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) return "";
  for (size_t i = 0; i < essence.size(); ++i) {
    if (i != slash && !IsTokenChar(essence[i])) return "";
  }
  return Lower(essence);
}

std::string CharsetFromContentType(std::string_view content_type) {
  size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    size_t next = rest.find(';');
    std::string_view param = Trim(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && Lower(Trim(param.substr(0, eq))) == "charset") {
      std::string_view value = Trim(param.substr(eq + 1));
      // The size test keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      std::string charset = Lower(Trim(value));
      for (char c : charset) {
        if (!IsTokenChar(c)) return "";  // never let a label break a header
      }
      return charset;
    }
    // `next` counts from the start of `rest`, which is at + 1 in the whole value.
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

}  // namespace webcrate::html
