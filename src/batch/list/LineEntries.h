// A list of lines, `URL` or `Title<TAB>URL`:
// - blank lines and lines whose first non-space character is '#' are
//   skipped; a line may end in CR LF;
// - a line is split at its first tab, and a run of tabs there counts as
//   one (columns lined up); title and address are each trimmed of spaces;
// - a tab and nothing after it, or a second tab after the address (a third
//   column), make the line a problem entry, as does a line longer than
//   kMaxEntryBytes (unless it is a comment).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "batch/list/ByteReader.h"
#include "batch/list/EntrySource.h"

namespace webcrate::batch {

// The entry of one line (without its LF) numbered `line`; nullopt for a
// line the list skips.
std::optional<ListEntry> EntryFromLine(std::string_view text, size_t line);

// The entries of the lines `in` holds, from where it stands.
class LineEntries : public EntrySource {
 public:
  explicit LineEntries(ByteReader& in) : in_(in) {}
  std::optional<ListEntry> Next() override;

 private:
  ByteReader& in_;
};

}  // namespace webcrate::batch
