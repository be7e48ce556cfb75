#include "capture/browser/process/ProfileFolder.h"

#include <cstring>
#include <string_view>

#include "capture/browser/protocol/BrowserError.h"
#include "os/Files.h"

namespace webcrate::browser {
namespace {

bool IsProfileName(std::string_view name) {
  if (!name.starts_with(kProfilePrefix) || name.size() != kProfilePrefix.size() + 8) return false;
  for (char c : name.substr(kProfilePrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string ProfileBase(const std::string& temporary_folder) {
  return !temporary_folder.empty() && temporary_folder.size() <= kLongestProfileBase ? temporary_folder : "/tmp";
}

int HoldFolder(const std::string& folder) {
  try {
    return os::LockFolder(folder);
  } catch (const os::FolderLockError& error) {
    if (error.step == os::FolderLockError::Step::kMake) {
      throw BrowserError("cannot make a lock file in the browser's profile folder " + folder + " (" +
                         std::strerror(error.error) + ")");
    }
    throw BrowserError("cannot lock the browser's profile folder " + folder + " (" + std::strerror(error.error) + ")");
  }
}

void RemoveAbandonedFolders(const std::string& base, uid_t owner) {
  // Nothing to tidy when base cannot be opened; making the new folder says
  // what is wrong.
  os::ForEachEntry(base, [&](int dir, const char* name) {
    if (!IsProfileName(name)) return;
    int lock = os::TakeAbandonedLock(dir, name, owner);
    if (lock < 0) return;
    os::RemoveTree(base + "/" + name);
    os::Close(lock);
  });
}

}  // namespace webcrate::browser
