/*
 * Chooses the parser for a list from its first bytes, then passes that parser's entries on. The
 * choice is made once, on the first Next, so constructing a PageList reads nothing.
 */
#include "batch/list/PageList.h"

#include <string_view>

#include "batch/list/BookmarkEntries.h"
#include "batch/list/ByteReader.h"
#include "batch/list/LineEntries.h"
#include "capture/text/Ascii.h"

namespace webcrate::batch {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void SkipByteOrderMark(ByteReader& in) {
  // All three bytes are compared before any is taken, so a partial match or a shorter input stays
  // whole.
  for (size_t i = 0; i < kByteOrderMark.size(); ++i) {
    if (in.Peek(i) != kByteOrderMark[i]) return;
  }
  for (size_t i = 0; i < kByteOrderMark.size(); ++i) in.Take();
}

// The first byte that is not whitespace, looked at and not taken, so the
// first line stays whole; nullopt when none comes within kMaxEntryBytes.
std::optional<char> FirstVisibleByte(ByteReader& in) {
  for (size_t i = 0; i < kMaxEntryBytes; ++i) {
    std::optional<char> byte = in.Peek(i);
    if (!byte || !text::IsAsciiWhitespace(*byte)) return byte;
  }
  return std::nullopt;
}

}  // namespace

// The reader lives on the heap because the entry source refers to it; moving a PageList leaves its
// address unchanged.
PageList::PageList(int fd) : in_(std::make_unique<ByteReader>(fd)) {}
// Defined here, where ByteReader and EntrySource are complete types, as unique_ptr needs to delete
// them.
PageList::~PageList() = default;
PageList::PageList(PageList&&) noexcept = default;
PageList& PageList::operator=(PageList&&) noexcept = default;

std::optional<ListEntry> PageList::Next() {
  if (!entries_) TellFormat();
  return entries_->Next();
}

void PageList::TellFormat() {
  SkipByteOrderMark(*in_);
  // An empty or all-blank input gives nullopt, which is unequal to '<', and is read as lines.
  if (FirstVisibleByte(*in_) == '<') {
    format_ = Format::kBookmarks;
    entries_ = std::make_unique<BookmarkEntries>(*in_);
  } else {
    format_ = Format::kLines;
    entries_ = std::make_unique<LineEntries>(*in_);
  }
}

}  // namespace webcrate::batch
