// Where each byte of decoded UTF-8 text came from in the bytes as fetched,
// so that edits found in the text can be spliced into the original.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webcrate::encoding {

struct ByteRange {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Runs of characters that each take the same number of bytes in the text and
// in the original (ASCII: 1 and 1; a Shift_JIS kanji: 3 and 2), so text made
// of long runs of one kind costs little.
class PositionMap {
 public:
  // The map of text that is the original, byte for byte.
  static PositionMap Identity(size_t size);

  // The original offset of the character holding text byte `text_offset`;
  // the original's end for the text's end.
  size_t OriginalOffset(size_t text_offset) const;

  // The original bytes of every character that text bytes [begin, end)
  // touch; an empty range maps to an empty range at OriginalOffset(begin).
  ByteRange OriginalRange(size_t text_begin, size_t text_end) const;

  size_t text_size() const { return text_size_; }
  size_t original_size() const { return original_size_; }
  // How many runs the map holds (one for an identity or shifted map).
  size_t run_count() const { return runs_.size(); }

  // Building, in text order: `count` characters of `text_unit` bytes each,
  // taken from `original_unit` bytes each starting at `original_begin`.
  void Append(size_t original_begin, size_t count, uint32_t text_unit, uint32_t original_unit);
  // Bytes at the end of the original that made no text.
  void Finish(size_t original_size) { original_size_ = original_size; }

 private:
  struct Run {
    size_t text_begin;
    size_t original_begin;
    size_t count;
    uint32_t text_unit;
    uint32_t original_unit;
  };
  const Run& RunAt(size_t text_offset) const;

  std::vector<Run> runs_;
  size_t text_size_ = 0;
  size_t original_size_ = 0;
};

}  // namespace webcrate::encoding
