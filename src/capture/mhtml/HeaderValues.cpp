/*
 * Turns a time, a URL and a charset name into text for one header line. The three functions share
 * no state, and what they return holds only printable ASCII and spaces, so no input can end the
 * line early.
 */
#include "capture/mhtml/HeaderValues.h"

#include <cstdio>

#include "capture/text/Ascii.h"

namespace webcrate::mhtml {
namespace {

// A MIME token (RFC 2045), which unlike an HTTP token may hold braces.
constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?=";

bool IsTokenChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7F && kSeparators.find(c) == std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}


}  // namespace

std::string Rfc5322Date(std::time_t time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // tm_year counts from 1900, so 70 to 8099 means 1970 to 9999. Any other time is written as the
  // epoch, which keeps the year at four digits and the 31-character date within buf.
  if (gmtime_r(&time, &tm) == nullptr || tm.tm_year < 70 || tm.tm_year > 9999 - 1900) {
    const std::time_t epoch = 0;
    gmtime_r(&epoch, &tm);
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::string HeaderSafeUrl(std::string_view url) {
  std::string safe;
  safe.reserve(url.size());
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // '%' passes through, so existing escapes are not escaped twice; a space becomes "%20". A byte
    // grows to three characters at most, which ArchiveSizeBound relies on.
    if (b > 0x20 && b < 0x7F) {
      safe += c;
    } else {
      safe += '%';
      safe += text::HexDigit(b >> 4);
      safe += text::HexDigit(b & 15);
    }
  }
  return safe;
}

std::string CharsetParameter(std::string_view charset) {
  charset = text::Trim(charset);
  if (charset.empty()) return {};
  if (IsToken(charset)) return "; charset=" + std::string(charset);
  std::string quoted = "; charset=\"";
  for (const char c : charset) {
    const auto b = static_cast<unsigned char>(c);
    // A charset name with controls or non-ASCII bytes names nothing a
    // browser knows; leaving it out lets the browser detect the charset.
    if (b < 0x20 || b >= 0x7F) return {};
    // Unescaped, either character would change where the quoted string ends: a"b is written
    // "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace webcrate::mhtml
