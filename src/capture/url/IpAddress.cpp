#include "capture/url/IpAddress.h"

#include <utility>
#include <vector>

#include "capture/text/Ascii.h"

namespace webcrate::url {
namespace {

// Large enough that any value past it fails every range check; keeps the
// arithmetic free of overflow however many digits come in.
constexpr uint64_t kSaturated = uint64_t{1} << 40;

int DigitValue(char c, int radix) {
  const int v = text::HexValue(c);
  return v < radix ? v : -1;
}

std::optional<uint64_t> ParseIpv4Number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : input) {
    int digit = DigitValue(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

std::vector<std::string_view> SplitOnDots(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

using text::IsAsciiDigit;
using text::IsAsciiHexDigit;

}  // namespace

bool EndsInANumber(std::string_view input) {
  std::vector<std::string_view> parts = SplitOnDots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && IsAsciiDigit(c);
    if (all_digits) return true;
  }
  return ParseIpv4Number(last).has_value();
}

std::optional<uint32_t> ParseIpv4(std::string_view input) {
  std::vector<std::string_view> parts = SplitOnDots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<uint64_t> n = ParseIpv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones did not.
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string SerializeIpv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::optional<Ipv6Address> ParseIpv6(std::string_view input) {
  Ipv6Address address{};
  size_t piece_index = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&input](size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  auto at_end = [&input](size_t i) { return i >= input.size(); };

  if (at(p) == ':' && !at_end(p)) {
    if (at(p + 1) != ':' || at_end(p + 1)) return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (!at_end(p)) {
    if (piece_index == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && !at_end(p) && IsAsciiHexDigit(input[p])) {
      value = value * 16 + static_cast<unsigned>(DigitValue(input[p], 16));
      ++p;
      ++length;
    }
    if (!at_end(p) && input[p] == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!at_end(p)) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at_end(p) || !IsAsciiDigit(input[p])) return std::nullopt;
        while (!at_end(p) && IsAsciiDigit(input[p])) {
          unsigned number = static_cast<unsigned>(input[p] - '0');
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;  // no leading zeros
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!at_end(p) && input[p] == ':') {
      ++p;
      if (at_end(p)) return std::nullopt;
    } else if (!at_end(p)) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string SerializeIpv6(const Ipv6Address& address) {
  // Find the first longest run of zero pieces; a single zero is not compressed.
  size_t best_start = 8, best_length = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out;
  for (size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned nibble = (piece >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out.push_back(text::HexDigit(nibble, false));
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

}  // namespace webcrate::url
