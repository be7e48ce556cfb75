// The pages a batch run is given: a list of lines (LineEntries.h) or a
// browser's bookmarks export (BookmarkEntries.h), read from a descriptor
// as it comes, one entry at a time. Memory stays within one entry however
// long the list: a line, or a bookmark's address or text, past
// kMaxEntryBytes is a problem entry (or cut), not a reason to stop.
//
// The format is told by content: after an optional UTF-8 byte order mark
// and whitespace, a list whose first byte is '<' is a bookmarks export
// (<!DOCTYPE NETSCAPE-Bookmark-file-1> or a bare <DL>); any other is lines.
// Text is read as UTF-8 as browsers export it, bytes kept as they are.
#pragma once

#include <memory>
#include <optional>

#include "batch/list/ListEntry.h"

namespace webcrate::batch {

class ByteReader;
class EntrySource;

class PageList {
 public:
  // `fd` (a file, a pipe or a terminal) is not owned and must outlive this.
  explicit PageList(int fd);
  ~PageList();
  PageList(PageList&&) noexcept;
  PageList& operator=(PageList&&) noexcept;

  // The next entry; nullopt at the end. Throws ListError (what() says what
  // failed and at which line) when the descriptor cannot be read.
  std::optional<ListEntry> Next();

  enum class Format { kLines, kBookmarks };
  // The list's format, told on the first Next(); kLines before.
  Format format() const { return format_; }

 private:
  void TellFormat();

  std::unique_ptr<ByteReader> in_;
  std::unique_ptr<EntrySource> entries_;  // null until the first Next()
  Format format_ = Format::kLines;
};

}  // namespace webcrate::batch
