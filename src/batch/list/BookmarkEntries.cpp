/*
 * Walks the tags of a bookmarks export and turns each opening link tag into an entry, a problem
 * entry or nothing. Tag and text come from the same scanner position, so a link's text has to be
 * read right after its tag.
 */
#include "batch/list/BookmarkEntries.h"

#include <string>

#include "batch/list/BookmarkText.h"
#include "capture/text/Ascii.h"

namespace webcrate::batch {

BookmarkEntries::BookmarkEntries(ByteReader& in) : markup_(in, "href", kMaxEntryBytes) {}

std::optional<ListEntry> BookmarkEntries::Next() {
  while (std::optional<Tag> tag = markup_.NextTag()) {
    if (tag->end || tag->name != "a") continue;
    if (std::optional<ListEntry> entry = EntryOfLink(*tag)) return entry;
  }
  return std::nullopt;
}

std::optional<ListEntry> BookmarkEntries::EntryOfLink(const Tag& tag) {
  ListEntry entry;
  entry.line = tag.line;
  // Read before the address is judged, so problem entries carry a title too.
  entry.title = CollapseSpaces(DecodeReferences(markup_.ReadText().text, false));
  if (tag.kept_too_long) {
    entry.problem = "the bookmark's address is longer than " + std::to_string(kMaxEntryBytes / 1024) + " KiB";
    return entry;
  }
  std::string address = DecodeReferences(tag.kept.value_or(""), true);
  entry.address = text::Trim(address);
  if (entry.address.empty()) {
    entry.problem = "the bookmark has no address (its <A> tag has no HREF, or an empty one)";
    return entry;
  }
  // The nullopt makes Next go on to the following link.
  if (!IsPageAddress(entry.address)) return std::nullopt;
  return entry;
}

}  // namespace webcrate::batch
