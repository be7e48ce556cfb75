/*
 * Reads a list line by line and makes an entry of each line that is neither blank nor a comment.
 * ReadLine bounds what is stored, Next deals with lines past that bound, and EntryFromLine splits
 * the others into title and address.
 */
#include "batch/list/LineEntries.h"

#include <string>

#include "capture/text/Ascii.h"

namespace webcrate::batch {
namespace {

struct RawLine {
  std::string text;  // without its LF; cut at kMaxEntryBytes
  size_t number = 0;
  bool too_long = false;
};

// The next line of `in`, taken up to and with its LF; nullopt at the end.
std::optional<RawLine> ReadLine(ByteReader& in) {
  // Tells the end of input from an empty line: "a" with its LF is one line, not two, and a last
  // line without LF still counts.
  if (!in.Peek()) return std::nullopt;
  RawLine line;
  line.number = in.Line();
  while (std::optional<char> byte = in.Take()) {
    if (*byte == '\n') break;
    // Bytes past the bound are still taken, so the next call starts at a new line.
    if (line.text.size() < kMaxEntryBytes)
      line.text += *byte;
    else
      line.too_long = true;
  }
  return line;
}

ListEntry Problem(size_t line, std::string why) { return {"", "", line, std::move(why)}; }

bool IsComment(std::string_view text) {
  std::string_view start = text::Trim(text);
  return !start.empty() && start.front() == '#';
}

}  // namespace

std::optional<ListEntry> EntryFromLine(std::string_view text, size_t line) {
  if (text::Trim(text).empty() || IsComment(text)) return std::nullopt;
  size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return ListEntry{"", std::string(text::Trim(text)), line, ""};
  // Tabs are sought in the untrimmed line, so a leading tab gives an empty title and a lone
  // address followed by a tab is a problem entry.
  size_t after = text.find_first_not_of('\t', tab);
  std::string_view title = text::Trim(text.substr(0, tab));
  std::string_view address = after == std::string_view::npos ? "" : text::Trim(text.substr(after));
  if (address.empty()) return Problem(line, "the line has a tab but no address after it; write URL or Title<TAB>URL");
  if (address.find('\t') != std::string_view::npos)
    return Problem(line, "the line has a second tab after the address; write URL or Title<TAB>URL");
  return ListEntry{std::string(title), std::string(address), line, ""};
}

std::optional<ListEntry> LineEntries::Next() {
  while (std::optional<RawLine> line = ReadLine(in_)) {
    if (line->too_long) {
      if (IsComment(line->text)) continue;  // a long comment, skipped as a short one is
      return Problem(line->number, "the line is longer than " + std::to_string(kMaxEntryBytes / 1024) + " KiB");
    }
    if (std::optional<ListEntry> entry = EntryFromLine(line->text, line->number)) return entry;
  }
  return std::nullopt;
}

}  // namespace webcrate::batch
