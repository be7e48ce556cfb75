// A list of lines: what each line gives, and a whole list with the bytes
// real files carry (a byte order mark, CR LF, comments, lines too long).
#include "batch/list/LineEntries.h"

#include <gtest/gtest.h>

#include "ListInput.h"

namespace webcrate::batch {
namespace {

struct LineCase {
  std::string text;
  std::optional<ListEntry> entry;  // nullopt: skipped
};

const char kSecondTab[] = "the line has a second tab after the address; write URL or Title<TAB>URL";
const char kNoAddress[] = "the line has a tab but no address after it; write URL or Title<TAB>URL";

ListEntry Page(std::string title, std::string address) { return {std::move(title), std::move(address), 7, ""}; }
ListEntry Problem(std::string why) { return {"", "", 7, std::move(why)}; }

TEST(EntryFromLine, EachKindOfLine) {
  const LineCase cases[] = {
      {"https://example.org/", Page("", "https://example.org/")},
      {"Title\thttps://example.org/", Page("Title", "https://example.org/")},
      {"  Spaced title  \t  https://example.org/  ", Page("Spaced title", "https://example.org/")},
      {"Lined up\t\t\thttps://example.org/", Page("Lined up", "https://example.org/")},
      {"\thttps://example.org/", Page("", "https://example.org/")},
      {"Title\thttps://example.org/\t", Page("Title", "https://example.org/")},
      {"Title\thttps://example.org/\r", Page("Title", "https://example.org/")},
      {"https://example.org/\r", Page("", "https://example.org/")},
      {"https://example.org/#section", Page("", "https://example.org/#section")},
      {"Not # a comment\thttps://example.org/", Page("Not # a comment", "https://example.org/")},
      {"Spaces are no tab https://example.org/", Page("", "Spaces are no tab https://example.org/")},
      {"Zürich – 東京\thttps://example.org/z", Page("Zürich – 東京", "https://example.org/z")},
      {"Title\t", Problem(kNoAddress)},
      {"Title\t  \r", Problem(kNoAddress)},
      {"Title\thttps://example.org/\tnotes", Problem(kSecondTab)},
      {"Title\thttps://example.org/\t\tnotes", Problem(kSecondTab)},
      {"", std::nullopt},
      {"   \t ", std::nullopt},
      {"\r", std::nullopt},
      {"# a comment", std::nullopt},
      {"   # indented comment\thttps://example.org/", std::nullopt},
      {"\t#tabbed comment", std::nullopt},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(EntryFromLine(c.text, 7), c.entry) << "line \"" << c.text << "\"";
  }
}

TEST(LineList, BomCrLfCommentsAndBlankLinesKeepTheirLineNumbers) {
  std::string list =
      "\xEF\xBB\xBF# pages to keep\r\n"  // 1
      "\r\n"                             // 2
      "https://example.org/one\r\n"      // 3
      "Two\thttps://example.org/two\r\n"  // 4
      "  \t  \r\n"                       // 5
      "  # later\r\n"                    // 6
      "Three\t\r\n"                      // 7
      "Four\thttps://example.org/four";  // 8, no line break at the end
  ReadList read = ReadFromFile(list);
  EXPECT_EQ(read.format, PageList::Format::kLines);
  std::vector<ListEntry> expected = {
      {"", "https://example.org/one", 3, ""},
      {"Two", "https://example.org/two", 4, ""},
      {"", "", 7, kNoAddress},
      {"Four", "https://example.org/four", 8, ""},
  };
  EXPECT_EQ(read.entries, expected);
}

TEST(LineList, ByteOrderMarkIsNotInTheFirstAddress) {
  ReadList read = ReadFromFile("\xEF\xBB\xBFhttps://example.org/\n");
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].address, "https://example.org/");
  // Only at the start: elsewhere it is the line's own bytes.
  read = ReadFromFile("https://example.org/a\n\xEF\xBB\xBFhttps://example.org/b\n");
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].address, "\xEF\xBB\xBFhttps://example.org/b");
}

TEST(LineList, LineTooLongIsAProblemAndTheNextLineIsRead) {
  std::string list = "https://example.org/" + std::string(kMaxEntryBytes, 'a') + "\n" +  // 1
                     "#" + std::string(3 * kMaxEntryBytes, 'c') + "\n" +                   // 2: a comment still
                     std::string(kMaxEntryBytes, ' ') + "Late\thttps://example.org/late\n" +  // 3
                     "After\thttps://example.org/after\n";                                   // 4
  std::string at_bound = "https://example.org/";
  at_bound += std::string(kMaxEntryBytes - at_bound.size(), 'b');  // exactly the bound: kept
  list += at_bound + "\n";  // 5
  ReadList read = ReadFromFile(list);
  std::vector<ListEntry> expected = {
      {"", "", 1, "the line is longer than 64 KiB"},
      {"", "", 3, "the line is longer than 64 KiB"},
      {"After", "https://example.org/after", 4, ""},
      {"", at_bound, 5, ""},
  };
  EXPECT_EQ(read.entries, expected);
}

TEST(LineList, ListOfNothingButCommentsOrNothingAtAll) {
  EXPECT_TRUE(ReadFromFile("").entries.empty());
  EXPECT_TRUE(ReadFromFile("\xEF\xBB\xBF").entries.empty());
  EXPECT_TRUE(ReadFromFile("# only\n\n   \n# comments").entries.empty());
}

}  // namespace
}  // namespace webcrate::batch
