/*
 * Maps offsets in decoded text back to offsets in the original bytes through a sorted list of
 * runs. Append must be called in text order, since each run starts where the text so far ends;
 * Finish then sets the original's full size. Lookups binary-search the runs and scale by
 * character.
 */
#include "capture/encoding/PositionMap.h"

#include <algorithm>

namespace webcrate::encoding {

PositionMap PositionMap::Identity(size_t size) {
  PositionMap map;
  if (size > 0) map.Append(0, size, 1, 1);
  map.Finish(size);
  return map;
}

void PositionMap::Append(size_t original_begin, size_t count, uint32_t text_unit, uint32_t original_unit) {
  if (count == 0) return;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    // Merging needs equal units and no gap in the original: after 3 ASCII characters from 0, an
    // append at 3 extends the run.
    if (last.text_unit == text_unit && last.original_unit == original_unit &&
        last.original_begin + last.count * last.original_unit == original_begin) {
      last.count += count;
      text_size_ += count * text_unit;
      return;
    }
  }
  runs_.push_back(Run{text_size_, original_begin, count, text_unit, original_unit});
  text_size_ += count * text_unit;
  original_size_ = std::max(original_size_, original_begin + count * original_unit);
}

const PositionMap::Run& PositionMap::RunAt(size_t text_offset) const {
  // The last run starting at or before the offset; callers pass offsets
  // below text_size_, so there is one.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), text_offset,
                             [](size_t offset, const Run& run) { return offset < run.text_begin; });
  return *(it - 1);
}

size_t PositionMap::OriginalOffset(size_t text_offset) const {
  if (text_offset >= text_size_) return original_size_;
  const Run& run = RunAt(text_offset);
  // Division rounds down to a whole character. In a 3-to-2 run starting at 10 in both, text offset
  // 14 gives 10 + 4 / 3 * 2 = 12.
  return run.original_begin + (text_offset - run.text_begin) / run.text_unit * run.original_unit;
}

ByteRange PositionMap::OriginalRange(size_t text_begin, size_t text_end) const {
  text_end = std::min(text_end, text_size_);
  if (text_begin >= text_end) {
    size_t at = OriginalOffset(text_begin);
    return {at, at};
  }
  const Run& last = RunAt(text_end - 1);
  size_t end = last.original_begin + ((text_end - 1 - last.text_begin) / last.text_unit + 1) * last.original_unit;
  return {OriginalOffset(text_begin), end};
}

}  // namespace webcrate::encoding
