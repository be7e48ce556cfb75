#include "capture/text/ReleasedPages.h"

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

}  // namespace webcrate::text
