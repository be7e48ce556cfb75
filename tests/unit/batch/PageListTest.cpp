// Reading a list as it comes: from a pipe in small pieces, entries handed
// on before the list has ended, long lists, and a descriptor that cannot
// be read.
#include "batch/list/PageList.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

#include "ListInput.h"
#include "batch/list/ByteReader.h"

namespace webcrate::batch {
namespace {

TEST(PageList, PipeInSmallPiecesGivesWhatTheFileGives) {
  std::string lines = "\xEF\xBB\xBF# list\r\nOne\thttps://example.org/1\r\n\r\nhttps://example.org/2\nThree\t\n";
  for (const std::string& list : {lines, Fixture("firefox-bookmarks.html"), Fixture("chrome-bookmarks.html")}) {
    ASSERT_FALSE(list.empty());
    ReadList from_file = ReadFromFile(list);
    ASSERT_FALSE(from_file.entries.empty());
    for (size_t piece : {1, 3, 7, 4096}) {
      ReadList from_pipe = ReadFromPipe(list, piece);
      EXPECT_EQ(from_pipe.format, from_file.format) << "pieces of " << piece;
      EXPECT_EQ(from_pipe.entries, from_file.entries) << "pieces of " << piece;
    }
  }
}

// The writer sends `first`, then waits until the reader has its entry
// before it sends `rest` and ends. Were the reader to wait for the end,
// a watchdog ends the list after 60 s so that the test fails, not hangs.
void ExpectEntryBeforeTheEnd(const std::string& first, const std::string& rest, const ListEntry& expected) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::promise<void> got;
  std::atomic<bool> ended_early{false};
  std::thread watchdog([&ended_early, &rest, in = ends[1], done = got.get_future()] {
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) ended_early = true;
    if (!ended_early) {
      EXPECT_EQ(::write(in, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    }
    ::close(in);
  });
  PageList list(ends[0]);
  std::optional<ListEntry> entry = list.Next();
  EXPECT_FALSE(ended_early) << "the entry came only once the list ended";
  got.set_value();
  EXPECT_EQ(entry, expected);
  while (list.Next()) {
  }
  watchdog.join();
  ::close(ends[0]);
}

TEST(PageList, EntryIsHandedOnAsSoonAsItIsWhole) {
  ExpectEntryBeforeTheEnd("One\thttps://example.org/1\n", "https://example.org/2\n",
                          {"One", "https://example.org/1", 1, ""});
  ExpectEntryBeforeTheEnd(
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><A HREF=\"https://example.org/1\">One</A>\n", "</DL>\n",
      {"One", "https://example.org/1", 3, ""});
}

TEST(PageList, HundredThousandLinesThroughAPipe) {
  constexpr size_t kPages = 100000;
  std::string list;
  for (size_t i = 1; i <= kPages; ++i) {
    if (i % 1000 == 0) list += "# another thousand\n\n";
    list += "Page " + std::to_string(i) + "\thttps://example.org/" + std::to_string(i) + "\n";
  }
  ReadList read = ReadFromPipe(list, 65536);
  ASSERT_EQ(read.entries.size(), kPages);
  size_t line = 0;
  for (size_t i = 1; i <= kPages; ++i) {
    line += (i % 1000 == 0) ? 3 : 1;
    const ListEntry& entry = read.entries[i - 1];
    ASSERT_EQ(entry, (ListEntry{"Page " + std::to_string(i), "https://example.org/" + std::to_string(i), line, ""}));
  }
}

TEST(PageList, UnreadableDescriptorSaysWhatFailedAndWhere) {
  int folder = ::open(::testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  PageList list(folder);
  try {
    list.Next();
    ADD_FAILURE() << "a folder was read as a list";
  } catch (const ListError& error) {
    EXPECT_EQ(std::string(error.what()), std::string("the list could not be read at line 1: ") + std::strerror(EISDIR) +
                                             "; give a readable file, a pipe or - for standard input");
  }
  ::close(folder);
}

TEST(ByteReader, LooksAheadAcrossChunksOfAnySize) {
  const std::string text = "ab\ncd\n\nef";
  ListFile file(text);
  for (size_t chunk : {1, 2, 3, 64}) {
    int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    ByteReader in(fd, chunk);
    EXPECT_EQ(in.Peek(8), 'f') << "chunks of " << chunk;
    EXPECT_EQ(in.Peek(9), std::nullopt);
    std::string taken;
    std::vector<size_t> lines;
    while (std::optional<char> byte = in.Peek()) {
      lines.push_back(in.Line());
      EXPECT_EQ(in.Take(), byte);
      taken += *byte;
    }
    EXPECT_EQ(taken, text) << "chunks of " << chunk;
    EXPECT_EQ(lines, (std::vector<size_t>{1, 1, 1, 2, 2, 2, 3, 4, 4})) << "chunks of " << chunk;
    EXPECT_EQ(in.Take(), std::nullopt);
    ::close(fd);
  }
}

}  // namespace
}  // namespace webcrate::batch
