// A page list on arbitrary bytes, read through a real descriptor as
// webcrate-batch reads it: entries stay within their bound, and every title
// made from them is a usable file name that is never empty.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/list/ListEntry.h"
#include "batch/list/PageList.h"
#include "batch/list/Titles.h"

namespace {

void CheckName(const std::string& name, bool may_be_empty) {
  if (name.empty() && !may_be_empty) std::abort();
  if (name.size() > webcrate::batch::kMaxTitleBytes + 16) std::abort();
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
  if (name == "." || name == "..") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("list", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return 0;
  }
  try {
    webcrate::batch::PageList list(fd);
    size_t last_line = 0;
    while (std::optional<webcrate::batch::ListEntry> entry = list.Next()) {
      if (entry->line < last_line || entry->line == 0) std::abort();
      last_line = entry->line;
      if (entry->address.size() > webcrate::batch::kMaxEntryBytes) std::abort();
      CheckName(webcrate::batch::SafeTitle(entry->title), true);
      CheckName(webcrate::batch::TitleFromAddress(entry->address), false);
    }
  } catch (const webcrate::batch::ListError&) {
    // A descriptor that cannot be read: said, not a crash.
  }
  ::close(fd);
  return 0;
}
