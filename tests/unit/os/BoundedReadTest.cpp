// Reading to the end within bounds, on real files and FIFOs: the size
// bound holds where no size is known beforehand, and a silent writer, or
// none, ends the read rather than hanging it.
#include "os/BoundedRead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace webcrate::os {
namespace {

using std::chrono::milliseconds;

constexpr ReadBounds kBounds{size_t{1} << 20, milliseconds(300)};

class BoundedRead : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("bounded-read-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    fifo_ = (folder_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Opens the FIFO for writing and runs `write` on it, on its own thread.
  std::thread Writer(std::function<void(std::ofstream&)> write) {
    return std::thread([this, write] {
      std::ofstream out(fifo_, std::ios::binary);
      write(out);
    });
  }

  std::string Error(const ReadBounds& bounds) {
    try {
      ReadBounded(fifo_, bounds);
    } catch (const BoundedReadError& error) {
      return error.what() + std::string(error.TooLarge() ? " (too large)" : "");
    }
    return "no error";
  }

  std::filesystem::path folder_;
  std::string fifo_;
};

TEST_F(BoundedRead, FileOfExactlyTheBoundIsReadWhole) {
  std::string text(kBounds.max_bytes, 'x');
  std::ofstream(folder_ / "file", std::ios::binary) << text;
  EXPECT_EQ(ReadBounded((folder_ / "file").string(), kBounds), text);
}

TEST_F(BoundedRead, FolderAndMissingFile) {
  EXPECT_THROW(ReadBounded((folder_ / "none").string(), kBounds), BoundedReadError);
  try {
    ReadBounded(folder_.string(), kBounds);
    FAIL() << "a folder was read";
  } catch (const BoundedReadError& error) {
    EXPECT_STREQ(error.what(), "it is a folder, not a file");
  }
}

TEST_F(BoundedRead, StreamOneBytePastTheBoundStopsThere) {
  std::thread writer = Writer([](std::ofstream& out) { out << std::string(kBounds.max_bytes + 1, 'x'); });
  EXPECT_EQ(Error(kBounds), "it is larger than 1 MB (too large)");
  writer.join();
}

TEST_F(BoundedRead, SlowWriterThatKeepsSendingIsReadWhole) {
  std::thread writer = Writer([](std::ofstream& out) {
    for (int i = 0; i < 6; ++i) {
      out << "line " << i << "\n" << std::flush;
      std::this_thread::sleep_for(milliseconds(150));
    }
  });
  EXPECT_EQ(ReadBounded(fifo_, kBounds), "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\n");
  writer.join();
}

TEST_F(BoundedRead, SilentWriterOrNoneEndsTheRead) {
  EXPECT_EQ(Error(kBounds), "nothing came from it for 0 s");
  std::thread writer = Writer([](std::ofstream& out) {
    out << "a" << std::flush;
    std::this_thread::sleep_for(milliseconds(1500));
  });
  EXPECT_EQ(Error({kBounds.max_bytes, milliseconds(1000)}), "nothing came from it for 1 s");
  writer.join();
}

}  // namespace
}  // namespace webcrate::os
