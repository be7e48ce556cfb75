#include "capture/text/Ascii.h"

namespace webcrate::text {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsAsciiWhitespace(text[begin])) ++begin;
  while (end > begin && IsAsciiWhitespace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool IsHttpTokenChar(char c) {
  if (IsAsciiAlphanumeric(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsHttpTokenChar(c)) return false;
  }
  return true;
}

}  // namespace webcrate::text
