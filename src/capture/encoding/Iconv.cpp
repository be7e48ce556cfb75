/*
 * Converts single characters between a legacy encoding and UCS-4LE through one iconv descriptor
 * held for the object's lifetime. Decode starts afresh on each call, while Encode carries any
 * shift state over to the next call until EncodeReset returns it to the start.
 */
#include "capture/encoding/Iconv.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace webcrate::encoding {
namespace {

const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);
constexpr size_t kFailedCount = static_cast<size_t>(-1);

}  // namespace

IconvConverter::IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
  // Throwing here means the destructor never runs, so iconv_close is not given a failed
  // descriptor.
  if (cd_ == kFailed) {
    throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to + " (" +
                             std::strerror(errno) + "); install the C library's gconv modules");
  }
}

IconvConverter::~IconvConverter() { iconv_close(cd_); }

bool IconvConverter::Decode(std::string_view bytes, std::u32string& code_points) {
  code_points.clear();
  // Clears any state an earlier call, even a failed one, left in the descriptor.
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::array<char, 64> buffer;
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out = buffer.data();
  size_t out_left = buffer.size();
  // The buffer holds 16 code points; input that needs more, or stops inside a character, fails.
  if (iconv(cd_, &in, &in_left, &out, &out_left) == kFailedCount || in_left != 0) return false;
  // Some converters hold a character back to see whether the next one
  // combines with it.
  if (iconv(cd_, nullptr, nullptr, &out, &out_left) == kFailedCount) return false;
  const size_t produced = buffer.size() - out_left;
  for (size_t i = 0; i + 4 <= produced; i += 4) {
    auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(buffer[i + k])); };
    // The low byte comes first: 42 30 00 00 gives U+3042.
    code_points.push_back(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  }
  return true;
}

bool IconvConverter::Encode(char32_t code_point, std::string& out) {
  std::array<char, 4> input = {static_cast<char>(code_point & 0xFF), static_cast<char>((code_point >> 8) & 0xFF),
                               static_cast<char>((code_point >> 16) & 0xFF),
                               static_cast<char>((code_point >> 24) & 0xFF)};
  std::array<char, 32> buffer;
  char* in = input.data();
  size_t in_left = input.size();
  char* to = buffer.data();
  size_t to_left = buffer.size();
  // iconv also succeeds with a count of irreversible conversions, so a caller that needs an exact
  // match must read the result back.
  if (iconv(cd_, &in, &in_left, &to, &to_left) == kFailedCount || in_left != 0) return false;
  out.append(buffer.data(), buffer.size() - to_left);
  return true;
}

void IconvConverter::EncodeReset(std::string& out) {
  std::array<char, 32> buffer;
  char* to = buffer.data();
  size_t to_left = buffer.size();
  if (iconv(cd_, nullptr, nullptr, &to, &to_left) != kFailedCount) out.append(buffer.data(), buffer.size() - to_left);
}

}  // namespace webcrate::encoding
