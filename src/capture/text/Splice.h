// Exact edits of a body: the archive keeps every byte as fetched except
// the few ranges an offline copy must change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace webcrate::text {

// Replace bytes [begin, end) with `text`.
struct Splice {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// Applies the splices (in any order) to `text`. Insertions at the offset
// where a replacement starts come first, in the order given. A splice that
// overlaps an earlier one or lies outside `text` is skipped.
std::string ApplySplices(std::string_view text, std::vector<Splice> splices);

// The same, consuming `text`: its memory is given back as the result grows
// (ReleasedPages.h), and it is empty afterwards.
std::string ApplySplices(std::string&& text, std::vector<Splice> splices);

}  // namespace webcrate::text
