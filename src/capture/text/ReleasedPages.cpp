#include "capture/text/ReleasedPages.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace webcrate::text {

void ReleasePages(std::string& bytes, std::size_t from, std::size_t to) {
#if defined(__linux__)
  if (to > bytes.size()) to = bytes.size();
  if (from >= to) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t begin = (base + from + page - 1) / page * page;
  const std::uintptr_t end = (base + to) / page * page;
  // Private anonymous memory, as the allocator's is: the pages come back as
  // zeros if touched again, so the buffer stays valid to free or reuse.
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
  (void)bytes;
  (void)from;
  (void)to;
#endif
}

void AppendGrowing(std::string& bytes, std::string_view more) {
  const std::size_t size = bytes.size() + more.size();
  if (size > bytes.capacity() && bytes.size() >= kReleaseStep) {
    std::string grown;
    grown.reserve(std::max(size, 2 * bytes.capacity()));
    for (std::size_t at = 0; at < bytes.size(); at += kReleaseStep) {
      const std::size_t end = std::min(bytes.size(), at + kReleaseStep);
      grown.append(bytes, at, end - at);
      ReleasePages(bytes, at, end);
    }
    bytes.swap(grown);
  }
  bytes.append(more);
}

}  // namespace webcrate::text
