// Giving back the memory of a big buffer's front while it is still being
// read: a body of many megabytes that is copied or encoded from front to
// back then costs its own size once, not once for the input and again for
// the output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webcrate::text {

// Gives the whole memory pages inside bytes [from, to) of `bytes` back to
// the system; the string keeps its size and capacity. Those bytes read as
// zeros afterwards, so only a reader that is done with them may call this.
void ReleasePages(std::string& bytes, std::size_t from, std::size_t to);

// Appends `more` to `bytes`. When the string must grow, it doubles, and the
// old buffer's pages are given back as they are copied into the new one:
// a body of unknown size then peaks near its own size while it arrives,
// not at its old and new buffers together.
void AppendGrowing(std::string& bytes, std::string_view more);

// Bytes a front-to-back reader goes between calls to ReleasePages, so each
// call gives back enough to be worth a system call.
inline constexpr std::size_t kReleaseStep = std::size_t{256} << 10;

}  // namespace webcrate::text
