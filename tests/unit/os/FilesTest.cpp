// A tree that others could write into is removed without following a link
// anywhere in it; a folder's lock tells a live run from one that is gone;
// files are made and read never through a link planted in their place.
#include "os/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace webcrate::os {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char made[] = "/tmp/webcrate-files-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    root_ = made;
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path root_;
};

TEST_F(FilesTest, RemovingATreeNeverFollowsALinkInIt) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "kept");
  Write(outside / "kept" / "file", "kept");
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree / "a" / "b");
  Write(tree / "a" / "b" / "file", "gone");
  fs::create_directory_symlink(outside, tree / "a" / "link-to-folder");
  fs::create_symlink(outside / "kept" / "file", tree / "link-to-file");

  RemoveTree(tree.string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "kept" / "file"));

  // A link given as the tree itself is removed as a link, not followed.
  fs::create_directory_symlink(outside, root_ / "tree-link");
  RemoveTree((root_ / "tree-link").string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "tree-link")));
  EXPECT_TRUE(fs::exists(outside / "kept" / "file"));
}

TEST_F(FilesTest, AFolderLockTellsALiveRunFromOneThatIsGone) {
  const fs::path folder = root_ / "run";
  fs::create_directory(folder);
  const int held = LockFolder(folder.string());
  ASSERT_GE(held, 0);
  const int base = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(TakeAbandonedLock(base, "run", ::geteuid()), -1) << "a live run's folder is not abandoned";
  ::close(held);  // the run ends without removing its folder
  EXPECT_EQ(TakeAbandonedLock(base, "run", ::geteuid() + 1), -1) << "another user's folder is never taken";
  const int taken = TakeAbandonedLock(base, "run", ::geteuid());
  EXPECT_GE(taken, 0);
  if (taken >= 0) ::close(taken);
  fs::create_directory(root_ / "unlocked");
  EXPECT_EQ(TakeAbandonedLock(base, "unlocked", ::geteuid()), -1) << "a folder being made is not abandoned";
  ::close(base);
}

TEST_F(FilesTest, FilesAreMadeAndReadNeverThroughALink) {
  Write(root_ / "target", "someone else's");
  fs::create_symlink(root_ / "target", root_ / "planted");
  EXPECT_EQ(CreateNewFile((root_ / "planted").string()), -1);
  EXPECT_EQ(ReadUnlinked((root_ / "planted").string()), "");
  std::ifstream target(root_ / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "someone else's");

  const int fd = CreateNewFile((root_ / "new").string());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "mine", 4), 4);
  Close(fd);
  EXPECT_EQ(ReadUnlinked((root_ / "new").string()), "mine");
  EXPECT_EQ(fs::status(root_ / "new").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(CreateNewFile((root_ / "new").string()), -1) << "never one that exists";
}

}  // namespace
}  // namespace webcrate::os
