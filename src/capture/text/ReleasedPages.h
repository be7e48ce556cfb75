// Giving back the memory of a big buffer's front while it is still being
// read: a body of many megabytes that is copied or encoded from front to
// back then costs its own size once, not once for the input and again for
// the output.
#pragma once

#include <cstddef>
#include <string>

namespace webcrate::text {

// Gives the whole memory pages inside bytes [from, to) of `bytes` back to
// the system; the string keeps its size and capacity. Those bytes read as
// zeros afterwards, so only a reader that is done with them may call this.
void ReleasePages(std::string& bytes, std::size_t from, std::size_t to);

// Bytes a front-to-back reader goes between calls to ReleasePages, so each
// call gives back enough to be worth a system call.
inline constexpr std::size_t kReleaseStep = std::size_t{256} << 10;

}  // namespace webcrate::text
