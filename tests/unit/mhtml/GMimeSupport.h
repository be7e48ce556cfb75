// Test helpers: GMime as an independent decoder, and checks on the shape of
// encoded text.
#pragma once

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace webcrate::mhtml::testing {

inline void EnsureGMime() {
  static const bool ready = [] {
    g_mime_init();
    return true;
  }();
  (void)ready;
}

inline std::string DecodeBase64(std::string_view encoded) {
  std::string out(encoded.size(), '\0');
  int state = 0;
  guint32 save = 0;
  const std::size_t n = g_mime_encoding_base64_decode_step(
      reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(),
      reinterpret_cast<unsigned char*>(out.data()), &state, &save);
  out.resize(n);
  return out;
}

inline std::string DecodeQuotedPrintable(std::string_view encoded) {
  std::string out(encoded.size(), '\0');
  int state = 0;
  guint32 save = 0;
  const std::size_t n = g_mime_encoding_quoted_decode_step(
      reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(),
      reinterpret_cast<unsigned char*>(out.data()), &state, &save);
  out.resize(n);
  return out;
}

// Every line ends in CRLF (no bare CR or LF anywhere) and all is 7-bit.
inline ::testing::AssertionResult IsCrlfAscii(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return ::testing::AssertionFailure() << "8-bit byte at " << i;
    if (b == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      return ::testing::AssertionFailure() << "bare CR at " << i;
    }
    if (b == '\n' && (i == 0 || text[i - 1] != '\r')) {
      return ::testing::AssertionFailure() << "bare LF at " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// The lines of CRLF-ended text, without their CRLF.
inline std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

// CRLF-ended, 7-bit, and no line (CRLF excluded) longer than `max`.
inline ::testing::AssertionResult IsWrappedBody(std::string_view text, std::size_t max = 76) {
  if (auto crlf = IsCrlfAscii(text); !crlf) return crlf;
  if (!text.empty() && !text.ends_with("\r\n")) {
    return ::testing::AssertionFailure() << "does not end in CRLF";
  }
  for (const std::string_view line : Lines(text)) {
    if (line.size() > max) {
      return ::testing::AssertionFailure() << "line of " << line.size() << ": " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

// Every byte value once, in order.
inline std::string AllByteValues() {
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

}  // namespace webcrate::mhtml::testing
