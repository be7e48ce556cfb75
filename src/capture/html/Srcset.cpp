#include "capture/html/Srcset.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "capture/text/Ascii.h"

namespace webcrate::html {
namespace {

using text::IsAsciiDigit;
using text::IsAsciiWhitespace;

// "Valid non-negative integer": one or more ASCII digits, nothing else.
std::optional<unsigned long long> NonNegativeInteger(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : s) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    // Saturate: only zero versus non-zero matters to the caller.
    value = value > 1'000'000'000'000ULL ? value : value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// "Valid floating-point number", then its value; nullopt when the syntax is
// wrong or the value is too large for a double.
std::optional<double> FloatingPointNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t int_start = i;
  while (i < s.size() && IsAsciiDigit(s[i])) ++i;
  const bool has_int = i > int_start;
  bool has_frac = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t frac_start = i;
    while (i < s.size() && IsAsciiDigit(s[i])) ++i;
    has_frac = i > frac_start;
    if (!has_frac) return std::nullopt;
  }
  if (!has_int && !has_frac) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const size_t exp_start = i;
    while (i < s.size() && IsAsciiDigit(s[i])) ++i;
    if (i == exp_start) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    const size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    if (!tiny) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The descriptor parser: true when the descriptors make a valid candidate.
bool DescriptorsValid(const std::vector<std::string>& descriptors) {
  bool width = false, density = false, height = false;
  for (const std::string& d : descriptors) {
    const char last = d.back();
    const std::string_view number(d.data(), d.size() - 1);
    if (last == 'w') {
      if (width || density) return false;
      const auto value = NonNegativeInteger(number);
      if (!value || *value == 0) return false;
      width = true;
    } else if (last == 'x') {
      if (width || density || height) return false;
      const auto value = FloatingPointNumber(number);
      if (!value || *value < 0) return false;
      density = true;
    } else if (last == 'h') {
      if (height || density) return false;
      const auto value = NonNegativeInteger(number);
      if (!value || *value == 0) return false;
      height = true;
    } else {
      return false;
    }
  }
  // A height is only meaningful alongside a width.
  return !height || width;
}

// The descriptor tokenizer, from `pos` (just after the url). Leaves `pos`
// after the comma that ends the candidate, or at the end.
std::vector<std::string> TokenizeDescriptors(std::string_view s, size_t& pos) {
  enum class State { kInDescriptor, kInParens, kAfterDescriptor };
  std::vector<std::string> descriptors;
  std::string current;
  while (pos < s.size() && IsAsciiWhitespace(s[pos])) ++pos;
  State state = State::kInDescriptor;
  auto flush = [&] {
    if (!current.empty()) descriptors.push_back(std::move(current));
    current.clear();
  };
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    switch (state) {
      case State::kInDescriptor:
        if (IsAsciiWhitespace(c)) {
          if (!current.empty()) {
            flush();
            state = State::kAfterDescriptor;
          }
        } else if (c == ',') {
          ++pos;
          flush();
          return descriptors;
        } else {
          if (c == '(') state = State::kInParens;
          current += c;
        }
        break;
      case State::kInParens:
        if (c == ')') state = State::kInDescriptor;
        current += c;
        break;
      case State::kAfterDescriptor:
        if (!IsAsciiWhitespace(c)) {
          state = State::kInDescriptor;
          --pos;  // look at this character again as the start of a descriptor
        }
        break;
    }
  }
  flush();  // end of input, in whichever state
  return descriptors;
}

std::string JoinDescriptors(const std::vector<std::string>& descriptors) {
  std::string out;
  for (const std::string& d : descriptors) {
    if (!out.empty()) out += ' ';
    out += d;
  }
  return out;
}

}  // namespace

std::vector<SrcsetCandidate> ParseSrcset(std::string_view value) {
  std::vector<SrcsetCandidate> candidates;
  size_t pos = 0;
  for (;;) {
    while (pos < value.size() && (IsAsciiWhitespace(value[pos]) || value[pos] == ',')) ++pos;
    if (pos >= value.size()) return candidates;
    const size_t url_start = pos;
    while (pos < value.size() && !IsAsciiWhitespace(value[pos])) ++pos;
    std::string_view url = value.substr(url_start, pos - url_start);
    std::vector<std::string> descriptors;
    if (url.back() == ',') {
      // A url ending in commas has no descriptors; the commas separate candidates.
      while (!url.empty() && url.back() == ',') url.remove_suffix(1);
    } else {
      descriptors = TokenizeDescriptors(value, pos);
    }
    if (DescriptorsValid(descriptors)) candidates.push_back({std::string(url), JoinDescriptors(descriptors)});
  }
}

}  // namespace webcrate::html
