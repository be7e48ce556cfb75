// Prints the throughput of the body encoders. Not a test: it only reports.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "capture/mhtml/Encoders.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

std::string RandomBytes(std::size_t n) {
  std::mt19937_64 engine(1);
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = engine();
    std::memcpy(&bytes[i], &v, 8);
  }
  return bytes;
}

// Japanese prose in light markup: nearly every byte needs an escape.
std::string CjkText(std::size_t n) {
  constexpr std::string_view kLine =
      "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"
      "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82</p>\r\n";
  std::string text;
  text.reserve(n + kLine.size());
  while (text.size() < n) text += kLine;
  text.resize(n);
  return text;
}

// Markup-like text: words, punctuation, a little UTF-8 and "=", lines of
// varying length ended by `newline`.
std::string PageText(std::size_t n, std::string_view newline) {
  static constexpr std::string_view kWords[] = {
      "<div", "class=\"item\">", "the", "quick", "brown", "fox;", "color:", "#fff;",
      "caf\xC3\xA9", "</div>", "a", "=", "function()", "{", "return", "x;", "}"};
  std::mt19937 engine(2);
  std::string text;
  text.reserve(n + 64);
  std::size_t line = 0;
  while (text.size() < n) {
    const std::string_view word = kWords[engine() % std::size(kWords)];
    text += word;
    line += word.size();
    if (line > 40 + engine() % 60) {
      text += newline;
      line = 0;
    } else {
      text += ' ';
    }
  }
  text.resize(n);
  return text;
}

// Best of three runs, into a new string (what an archive pays, page faults
// of the fresh buffer included) and into a reused one (the encoder alone).
template <typename Encode>
void Report(const char* name, const std::string& input, Encode encode) {
  using Clock = std::chrono::steady_clock;
  const auto mib_per_s = [&](Clock::time_point start) {
    const std::chrono::duration<double> took = Clock::now() - start;
    return static_cast<double>(input.size()) / kMiB / took.count();
  };
  double fresh = 0;
  double reused = 0;
  std::string kept;
  encode(input, kept);
  const std::size_t out_size = kept.size();
  for (int round = 0; round < 3; ++round) {
    std::string out;
    auto start = Clock::now();
    encode(input, out);
    fresh = std::max(fresh, mib_per_s(start));

    kept.clear();
    start = Clock::now();
    encode(input, kept);
    reused = std::max(reused, mib_per_s(start));
  }
  std::printf("%-28s %4zu MiB -> %4zu MiB: %6.0f MiB/s new buffer, %6.0f MiB/s reused\n", name,
              input.size() / kMiB, out_size / kMiB, fresh, reused);
}

}  // namespace

int main() {
  using webcrate::mhtml::AppendBase64;
  using webcrate::mhtml::AppendQuotedPrintable;
  Report("base64, random bytes", RandomBytes(200 * kMiB), AppendBase64);
  Report("quoted-printable, CRLF text", PageText(50 * kMiB, "\r\n"), AppendQuotedPrintable);
  Report("quoted-printable, LF text", PageText(50 * kMiB, "\n"), AppendQuotedPrintable);
  Report("quoted-printable, UTF-8 CJK", CjkText(50 * kMiB), AppendQuotedPrintable);
  Report("quoted-printable, random", RandomBytes(50 * kMiB), AppendQuotedPrintable);
  return 0;
}
