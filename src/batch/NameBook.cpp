#include "batch/NameBook.h"

#include "batch/Shard.h"
#include "capture/text/Ascii.h"

namespace webcrate::batch {

bool NameBook::Take(const std::string& name) { return taken_.insert(StableHash(text::ToLower(name))).second; }

std::string NameBook::Claim(const std::string& title) {
  if (Take(title)) return title;
  for (int n = 2;; ++n) {
    std::string numbered = title + " (" + std::to_string(n) + ")";
    if (Take(numbered)) return numbered;
  }
}

}  // namespace webcrate::batch
