// What a browser that ended as it started said about why, read from its
// log, so that the user is sent to what to change rather than asked whether
// the browser is one at all.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::browser {

// The cause in the user's terms when the log names one webcrate knows (a
// socket path too long, a profile folder it cannot write, a full disk);
// "" otherwise.
std::string KnownStartFailure(std::string_view log);

// What keeps the browser from writing in its profile `folder`, found by
// looking at the folder and its file system (read-only, full, or not the
// owner's to write); "" when nothing is.
std::string FolderProblem(const std::string& folder);

// The message of the log's first fatal line, else its last line; at most
// 300 bytes, "" for an empty log.
std::string StartFailureLine(std::string_view log);

}  // namespace webcrate::browser
