// The archive names a run has given out, so that two pages of one list
// never write the same file: a later page whose title is taken gets
// "Title (2)", "Title (3)", ... in list order, so every run over the same
// list, and every shard of it, names each page alike.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace webcrate::batch {

class NameBook {
 public:
  // `title` itself, or the first numbered form of it not yet given out.
  // Names differing only in letter case count as the same, as they are on
  // a case-insensitive file system a destination may sit on.
  std::string Claim(const std::string& title);

 private:
  bool Take(const std::string& name);
  std::unordered_set<uint64_t> taken_;  // hashes: a list of any length costs 8 bytes a name
};

}  // namespace webcrate::batch
