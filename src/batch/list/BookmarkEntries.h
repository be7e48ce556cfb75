// The bookmarks of a browser's export, the Netscape bookmark file format
// (<!DOCTYPE NETSCAPE-Bookmark-file-1>): one entry per <A HREF=...>text</A>,
// at the line of its <A. Folders (<H3>), descriptions (<DD>) and every
// other tag are passed over. The title is the link's text, up to the next
// tag, with references decoded and spaces collapsed; the address is HREF,
// decoded and trimmed. Bookmarklets and browser pages (IsPageAddress) are
// skipped; a link without an address, or with one longer than
// kMaxEntryBytes, is a problem entry. A longer text is cut to that bound.
#pragma once

#include "batch/list/ByteReader.h"
#include "batch/list/EntrySource.h"
#include "batch/list/MarkupScanner.h"

namespace webcrate::batch {

class BookmarkEntries : public EntrySource {
 public:
  explicit BookmarkEntries(ByteReader& in);
  std::optional<ListEntry> Next() override;

 private:
  // The entry of the link `tag` opens; nullopt when it is no page.
  std::optional<ListEntry> EntryOfLink(const Tag& tag);

  MarkupScanner markup_;
};

}  // namespace webcrate::batch
