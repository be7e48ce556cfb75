#include "capture/mhtml/Boundary.h"

#include <chrono>
#include <cstdint>
#include <random>

#include "capture/text/Ascii.h"

namespace webcrate::mhtml {
namespace {

// Only used when the system has no entropy source to give: uniqueness then
// matters for nesting archives in mail, not for correctness of this one.
std::uint64_t FallbackSeed() {
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  int local = 0;
  return static_cast<std::uint64_t>(now) ^ reinterpret_cast<std::uintptr_t>(&local);
}

}  // namespace

std::string MakeBoundary() {
  std::uint32_t words[4];
  try {
    std::random_device device;
    for (auto& w : words) w = device();
  } catch (const std::exception&) {
    std::mt19937_64 engine(FallbackSeed());
    for (auto& w : words) w = static_cast<std::uint32_t>(engine());
  }
  std::string boundary = "----=_webcrate_";
  for (const std::uint32_t w : words) {
    for (int shift = 28; shift >= 0; shift -= 4) boundary += text::HexDigit((w >> shift) & 15, false);
  }
  return boundary;
}

}  // namespace webcrate::mhtml
