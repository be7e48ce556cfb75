#include "os/TransientUser.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace webcrate::os {
namespace {

std::filesystem::path LockOf(uid_t uid) {
  return std::filesystem::path(kTransientLockFolder) / ("uid-" + std::to_string(uid) + ".lock");
}

TEST(TransientUser, ReservationsInOneProcessHoldDifferentFreeUidsAndGiveThemBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "reserving a uid needs root";
  std::string why;
  std::optional<TransientUser> first = TransientUser::Reserve(why);
  ASSERT_TRUE(first) << why;
  std::optional<TransientUser> second = TransientUser::Reserve(why);
  ASSERT_TRUE(second) << why;
  const uid_t a = first->Uid(), b = second->Uid();
  EXPECT_NE(a, b);
  for (uid_t uid : {a, b}) {
    EXPECT_GE(uid, kFirstTransientUid);
    EXPECT_LE(uid, kLastTransientUid);
    EXPECT_EQ(::getpwuid(uid), nullptr) << uid;
    EXPECT_TRUE(std::filesystem::is_regular_file(LockOf(uid))) << uid;
  }
  EXPECT_EQ(std::filesystem::status(kTransientLockFolder).permissions(), std::filesystem::perms::owner_all);

  // A moved reservation is still held, and given back once, by its new owner.
  TransientUser moved = std::move(*first);
  first.reset();
  EXPECT_TRUE(std::filesystem::exists(LockOf(a)));
  second.reset();
  EXPECT_FALSE(std::filesystem::exists(LockOf(b)));
  std::optional<TransientUser> third = TransientUser::Reserve(why);
  ASSERT_TRUE(third) << why;
  moved = std::move(*third);
  EXPECT_FALSE(std::filesystem::exists(LockOf(a))) << "the uid a reservation gave up is still locked";
  EXPECT_TRUE(std::filesystem::exists(LockOf(moved.Uid())));
}

}  // namespace
}  // namespace webcrate::os
