#include "capture/browser/process/StartFailure.h"

#include <cstdint>
#include <optional>
#include <string>

#include "capture/browser/process/ProfileFolder.h"
#include "os/Files.h"

namespace webcrate::browser {
namespace {

constexpr size_t kLongestQuote = 300;
// What to do about a profile folder the browser cannot use.
constexpr const char* kUseAnotherFolder = "; set TMPDIR to a folder on a writable file system with room to spare";

// The line of `log` holding `at`, without its end.
std::string_view LineAround(std::string_view log, size_t at) {
  size_t begin = at == 0 ? std::string_view::npos : log.rfind('\n', at - 1);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  size_t end = log.find('\n', at);
  return log.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// A log line's message: what follows its "[pid:tid:time:LEVEL:file(line)] ".
std::string_view Message(std::string_view line) {
  if (!line.starts_with('[')) return line;
  size_t end = line.find("] ");
  return end == std::string_view::npos ? line : line.substr(end + 2);
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r')) text.remove_suffix(1);
  if (text.size() > kLongestQuote) text = text.substr(text.size() - kLongestQuote);
  return std::string(text);
}

// The first non-empty line after the one holding `at`: where Chromium puts
// the folder a message box names.
std::string_view NextLine(std::string_view log, size_t at) {
  for (size_t end = log.find('\n', at); end != std::string_view::npos; end = log.find('\n', end + 1)) {
    size_t next = log.find('\n', end + 1);
    std::string_view line = log.substr(end + 1, next == std::string_view::npos ? std::string_view::npos : next - end - 1);
    if (!line.empty()) return line;
  }
  return {};
}

std::string SocketTooLong(std::string_view log, size_t at) {
  constexpr std::string_view kSaid = "Socket path too long: ";
  std::string_view line = LineAround(log, at);
  size_t path = line.find(kSaid);
  std::string named = path == std::string_view::npos ? std::string() : Trimmed(line.substr(path + kSaid.size()));
  return "its socket path " + (named.empty() ? std::string() : named + " ") + "is longer than the " +
         std::to_string(kSocketPathLimit) + " bytes a socket's path may hold; set TMPDIR to a folder of at most " +
         std::to_string(kLongestProfileBase) + " bytes, or unset it";
}

}  // namespace

std::string KnownStartFailure(std::string_view log) {
  if (size_t at = log.find("Socket path too long"); at != std::string_view::npos) return SocketTooLong(log, at);
  if (size_t at = log.find("cannot read and write to its data directory"); at != std::string_view::npos) {
    std::string folder = Trimmed(NextLine(log, at));
    return "it cannot read and write its profile folder" + (folder.empty() ? std::string() : " " + folder) +
           kUseAnotherFolder;
  }
  if (size_t at = log.find("No space left on device"); at != std::string_view::npos) {
    return "its folder's file system is full (" + Trimmed(Message(LineAround(log, at))) +
           "); free some space there or set TMPDIR to another folder";
  }
  return "";
}

std::string FolderProblem(const std::string& folder) {
  // The browser needs a few megabytes to start: its profile, caches, a socket.
  constexpr uint64_t kRoomToStart = uint64_t{4} << 20;
  if (std::optional<os::FileSystemRoom> room = os::RoomOf(folder)) {
    if (room->read_only) return "its profile folder " + folder + " is on a read-only file system" + kUseAnotherFolder;
    if (room->free_bytes < kRoomToStart || room->free_files == 0)
      return "the file system of its profile folder " + folder + " is full" + kUseAnotherFolder;
  }
  // The folder is its user's own: webcrate made it, or gave it to that user.
  if (os::OwnerMayWriteIn(folder) == false)
    return "it cannot write in its profile folder " + folder + kUseAnotherFolder;
  return "";
}

std::string StartFailureLine(std::string_view log) {
  if (size_t at = log.find(":FATAL:"); at != std::string_view::npos) return Trimmed(Message(LineAround(log, at)));
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.remove_suffix(1);
  size_t line = log.rfind('\n');
  return Trimmed(line == std::string_view::npos ? log : log.substr(line + 1));
}

}  // namespace webcrate::browser
