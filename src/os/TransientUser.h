// A user id of the browser's own for one run, as a service manager gives a
// transient user to a service: no other account and no other process has
// it, so nothing else can read the browser's files or memory. It is held by
// a lock for as long as this object lives; a run killed outright leaves the
// lock free for the next run to take.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace webcrate::os {

// systemd's range for DynamicUser= services: no distribution gives these
// ids to accounts, and uids systemd hands out are skipped by their lock.
inline constexpr uid_t kFirstTransientUid = 61184;
inline constexpr uid_t kLastTransientUid = 65519;
// Root's alone: one lock file per uid, so concurrent runs never share one.
inline constexpr const char* kTransientLockFolder = "/run/webcrate";

class TransientUser {
 public:
  // Reserves a uid in the range that has no passwd or group entry and
  // runs no process; its gid is the same number. Needs root. nullopt, with
  // `why` saying what failed, where none can be had.
  static std::optional<TransientUser> Reserve(std::string& why);

  TransientUser(TransientUser&& other) noexcept;
  TransientUser& operator=(TransientUser&& other) noexcept;
  TransientUser(const TransientUser&) = delete;
  TransientUser& operator=(const TransientUser&) = delete;
  // Gives the uid back: the lock file is removed, then released.
  ~TransientUser();

  uid_t Uid() const { return uid_; }

 private:
  TransientUser(uid_t uid, int lock) : uid_(uid), lock_(lock) {}
  // `id`, locked in the lock folder `dir`, when it is free; nullopt when it
  // is not, with `why` set only when that cannot be told.
  static std::optional<TransientUser> Take(int dir, uid_t id, std::string& why);
  void Release();

  uid_t uid_;
  int lock_;
};

}  // namespace webcrate::os
