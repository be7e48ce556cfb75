/*
 * Exercises file creation through FileSystemObject against a real temporary folder. CreateTextFile
 * yields a stream, Write adds bytes to it, and only Close makes them appear under the requested
 * name; until then the destination keeps its earlier state. The tests therefore compare both the
 * file's content and the full list of names in the folder, which exposes leftovers. Errors arrive
 * as Failure exceptions, with number 30 from creation and 31 from a later Close or Write.
 */
#include "platform/posix/FileSystemObject.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "Failure.h"

namespace webcrate::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Gives each test its own new folder and deletes it with all its contents afterwards, so Names()
// can be compared with an exact set.
class FileSystemObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/webcrate-fso-XXXXXX";
    // mkdtemp writes the chosen suffix over the X characters in place, so pattern must be a
    // modifiable array, and folder_ can be set only after the call.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  static std::string Read(const std::string& path) {
    // A file that can't be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Put(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test goes on to look at it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every name in the folder: shows a temporary file left behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }
  // The failure number CreateTextFile raises for `path`, or 0.
  int CreateFailure(const std::string& path, bool overwrite) const {
    try {
      // The returned stream is dropped at once without Close, so even a successful call puts
      // nothing at the path.
      FileSystemObject().CreateTextFile(path, overwrite, false);
    } catch (const Failure& failure) {
      // Checked here so that every expected creation failure must also name the path exactly as it
      // was passed in and carry some detail.
      EXPECT_EQ(failure.Subject(), path);
      EXPECT_FALSE(failure.Detail().empty());
      return static_cast<int>(failure.Number());
    }
    return 0;
  }

  fs::path folder_;
};

TEST_F(FileSystemObjectTest, WritesExactlyTheBytesGiven) {
  // Holds bytes that text handling could change: a zero, a lone line feed and carriage return, and
  // values above 0x7F. The long run makes the content far larger than a typical stream buffer.
  const std::string bytes = "MIME-Version: 1.0\r\n\0\x7F\x80\xFF\n\r"s + std::string(200000, 'q');
  const std::string path = PathOf("a.mht");
  auto stream = FileSystemObject().CreateTextFile(path, true, false);
  // The split after "MIME-Ve" falls inside a word, and the empty write between the halves must add
  // nothing.
  stream->Write(bytes.substr(0, 7));
  stream->Write("");
  stream->Write(bytes.substr(7));
  stream->Close();
  EXPECT_EQ(Read(path), bytes);
  EXPECT_EQ(Names(), std::set<std::string>{"a.mht"});
}

TEST_F(FileSystemObjectTest, ReplacesAnEarlierFileOnlyAtClose) {
  const std::string path = PathOf("a.mht");
  Put(path, "earlier");
  auto stream = FileSystemObject().CreateTextFile(path, true, false);
  stream->Write("new archive");
  // Read while the stream is still open: the new bytes must not show at the destination before
  // Close.
  EXPECT_EQ(Read(path), "earlier");
  stream->Close();
  EXPECT_EQ(Read(path), "new archive");
  EXPECT_EQ(Names(), std::set<std::string>{"a.mht"});
}

// A capture that fails after the file was created (the stream is dropped
// unclosed) leaves what was there before, and no temporary file.
TEST_F(FileSystemObjectTest, WithoutCloseNothingChanges) {
  const std::string earlier = PathOf("a.mht");
  Put(earlier, "earlier");
  {
    auto stream = FileSystemObject().CreateTextFile(earlier, true, false);
    stream->Write("half an archive");
    // The second stream covers a destination that did not exist, so afterwards b.mht must be
    // absent rather than empty or partial.
    auto fresh = FileSystemObject().CreateTextFile(PathOf("b.mht"), true, false);
    fresh->Write("half an archive");
  }
  EXPECT_EQ(Read(earlier), "earlier");
  EXPECT_EQ(Names(), std::set<std::string>{"a.mht"});
}

TEST_F(FileSystemObjectTest, WithoutOverwriteAnExistingFileIsKept) {
  const std::string path = PathOf("a.mht");
  Put(path, "earlier");
  EXPECT_EQ(CreateFailure(path, false), 30);
  EXPECT_EQ(Read(path), "earlier");
  EXPECT_EQ(Names(), std::set<std::string>{"a.mht"});

  // The same flag with an unused name succeeds: it forbids replacing a file, not creating one.
  auto stream = FileSystemObject().CreateTextFile(PathOf("new.mht"), false, false);
  stream->Write("x");
  stream->Close();
  EXPECT_EQ(Read(PathOf("new.mht")), "x");
}

// Without overwrite, a file that appears while the archive is written is
// not replaced at Close either.
TEST_F(FileSystemObjectTest, WithoutOverwriteAFileThatAppearsMeanwhileIsKept) {
  const std::string path = PathOf("a.mht");
  auto stream = FileSystemObject().CreateTextFile(path, false, false);
  stream->Write("ours");
  // The path was free when the stream was created, so a check made only at that point would miss
  // this file. Close itself has to refuse, hence 31 and not 30.
  Put(path, "theirs");
  try {
    stream->Close();
    ADD_FAILURE() << "Close replaced a file it was told not to";
  } catch (const Failure& failure) {
    EXPECT_EQ(static_cast<int>(failure.Number()), 31);
  }
  EXPECT_EQ(Read(path), "theirs");
  EXPECT_EQ(Names(), std::set<std::string>{"a.mht"});
}

TEST_F(FileSystemObjectTest, UnusableDestinationsFailBeforeAnythingIsWritten) {
  Put(PathOf("plain-file"), "x");
  fs::create_directory(folder_ / "a folder.mht");
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing folder", PathOf("no/such/folder/a.mht")},
      {"a file as the folder", PathOf("plain-file/a.mht")},
      {"a folder where the file goes", PathOf("a folder.mht")},
      {"no file name", PathOf("sub/")},
      {"name longer than the folder allows", PathOf(std::string(300, 'T') + ".mht")},
  };
  // Overwriting is allowed in each case, so the refusal comes from the path itself and not from
  // the rule that keeps existing files.
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFailure(c.path, true), 30) << c.name;
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"plain-file", "a folder.mht"}));
  EXPECT_EQ(Read(PathOf("plain-file")), "x");
}

// unicode: a UTF-16LE byte-order mark once, then each byte as one code unit.
TEST_F(FileSystemObjectTest, UnicodeWritesUtf16LittleEndianWithOneBom) {
  const std::string path = PathOf("u.mht");
  auto stream = FileSystemObject().CreateTextFile(path, true, true);
  stream->Write("Ab");
  stream->Write("\r\n\xE9");
  stream->Close();
  // The literal is split after \xFE because a following A would be read as another hex digit. Five
  // input bytes become 2 + 5 * 2 = 12: the mark, then each byte followed by a zero, so \xE9 is
  // stored as E9 00. The second Write adds no second mark.
  EXPECT_EQ(Read(path), "\xFF\xFE" "A\0b\0\r\0\n\0\xE9\0"s);
}

TEST_F(FileSystemObjectTest, WriteAfterCloseFails) {
  auto stream = FileSystemObject().CreateTextFile(PathOf("a.mht"), true, false);
  stream->Write("x");
  stream->Close();
  try {
    stream->Write("more");
    ADD_FAILURE() << "wrote to a closed file";
  } catch (const Failure& failure) {
    EXPECT_EQ(static_cast<int>(failure.Number()), 31);
  }
  // The rejected write must leave the finished file as Close left it.
  EXPECT_EQ(Read(PathOf("a.mht")), "x");
}

}  // namespace
}  // namespace webcrate::platform
