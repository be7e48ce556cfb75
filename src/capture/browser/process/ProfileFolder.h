// The browser's profile folders under the temporary folder: each run holds
// a lock in its own for as long as it lives, so a later run can tell the
// folders of runs killed outright (SIGKILL, the OOM killer) and remove them,
// and never touches a live run's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace webcrate::browser {

// The prefix of a profile folder's name, followed by eight hex digits.
inline constexpr std::string_view kProfilePrefix = "webcrate-browser-";

// The browser makes one Unix socket, in its temporary folder (the profile
// folder): <folder>/org.chromium.Chromium.XXXXXX/SingletonSocket, the
// longest of its family's names; a socket's path may hold 107 bytes. So the
// temporary folder that profile folders go into may hold this many.
inline constexpr size_t kSocketPathLimit = 107;
inline constexpr std::string_view kBrowserSocketBelowFolder = "/org.chromium.Chromium.XXXXXX/SingletonSocket";
inline constexpr size_t kLongestProfileBase =
    kSocketPathLimit - (1 + kProfilePrefix.size() + 8) - kBrowserSocketBelowFolder.size();

// Where profile folders go: `temporary_folder` (TMPDIR), or /tmp when that
// is empty or longer than kLongestProfileBase.
std::string ProfileBase(const std::string& temporary_folder);

// Puts a lock file, already locked, into the fresh `folder` and returns its
// descriptor (close-on-exec), to be held until the folder is removed.
// Throws BrowserError, saying why, when the folder cannot take it.
int HoldFolder(const std::string& folder);

// Removes the profile folders in `base` whose run is gone: their lock is
// free and the file is `owner`'s. Others' folders and live runs' are left.
void RemoveAbandonedFolders(const std::string& base, uid_t owner);

}  // namespace webcrate::browser
