#include "platform/posix/FileSystemObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "Failure.h"

namespace webcrate::platform {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void FailCreate(const std::string& path, const std::string& why) {
  throw Failure(FailureNumber::kCannotCreateFile, path, why);
}

// Opens a fresh file with a short random name in `folder`: short, so a
// long title that still fits the folder's name limit never fails here.
// Registered with `signals` in the same step, so a signal never leaves it.
int CreateTemporary(const std::string& folder, const std::string& path, std::string& temp_path,
                    os::SignalWatcher* signals) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".webcrate-%08x.tmp", static_cast<unsigned>(random()));
    temp_path = folder + "/" + name;
    std::unique_lock<std::recursive_mutex> hold;
    if (signals) hold = signals->HoldOff();
    // 0666: the file gets the permissions any new file gets under the umask.
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (signals) signals->RemoveOnSignal(temp_path);
      return fd;
    }
    if (errno != EEXIST) {
      int error = errno;
      if (error == ENOENT) FailCreate(path, "the folder \"" + folder + "\" does not exist");
      if (error == ENOTDIR) FailCreate(path, "\"" + folder + "\" is not a folder");
      if (error == EACCES || error == EPERM || error == EROFS)
        FailCreate(path, "the folder \"" + folder + "\" may not be written (" + ErrorText(error) + ")");
      FailCreate(path, ErrorText(error));
    }
  }
  FailCreate(path, "no free temporary file name in \"" + folder + "\"");
}

// A rename is durable only once the folder holding the new name is on disk
// too; until then a power loss can bring back the old file. A folder that
// cannot be opened for reading, or a file system that cannot sync folders
// (EINVAL), keeps the rename as it is.
void SyncFolder(const std::string& folder, const std::string& path) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int synced = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (synced != 0 && error != EINVAL)
    throw Failure(FailureNumber::kCannotWriteFile, path,
                  "the archive is in place, but its folder could not be flushed to disk (" +
                      ErrorText(error) + "); it may not survive a power loss");
}

}  // namespace

std::unique_ptr<TextStream> FileSystemObject::CreateTextFile(const std::string& path,
                                                             bool overwrite,
                                                             bool unicode) const {
  std::string folder = FolderOf(path);
  std::string name = NameOf(path);
  if (name.empty()) FailCreate(path, "the file name is empty");
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  if (name.size() > static_cast<size_t>(name_max))
    FailCreate(path, "the file name is longer than the folder allows (" +
                         std::to_string(name_max) + " bytes); choose a shorter title");
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) FailCreate(path, "a folder of that name exists");
    if (!overwrite) FailCreate(path, "the file exists");
  }
  std::string temp_path;
  int fd = CreateTemporary(folder, path, temp_path, signals_);
  return std::make_unique<TextStream>(fd, std::move(temp_path), path, overwrite, unicode, signals_);
}

TextStream::TextStream(int descriptor, std::string temp_path, std::string path, bool overwrite,
                       bool unicode, os::SignalWatcher* signals)
    : descriptor_(descriptor),
      temp_path_(std::move(temp_path)),
      path_(std::move(path)),
      overwrite_(overwrite),
      unicode_(unicode),
      signals_(signals) {}

TextStream::~TextStream() { Discard(); }

// Removing or moving the temporary file and telling the watcher happen as
// one step: a signal in between would remove a name that is no longer ours.
std::unique_lock<std::recursive_mutex> TextStream::HoldOffSignals() const {
  return signals_ ? signals_->HoldOff() : std::unique_lock<std::recursive_mutex>();
}

void TextStream::Forget() const {
  if (signals_) signals_->Forget(temp_path_);
}

void TextStream::Discard() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
  auto hold = HoldOffSignals();
  ::unlink(temp_path_.c_str());
  Forget();
}

void TextStream::WriteBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      Discard();
      throw Failure(FailureNumber::kCannotWriteFile, path_, ErrorText(error));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void TextStream::Write(std::string_view text) {
  if (descriptor_ < 0) throw Failure(FailureNumber::kCannotWriteFile, path_, "the file is closed");
  if (!unicode_) {
    WriteBytes(text);
    return;
  }
  // UTF-16LE of single-byte text, in bounded chunks.
  if (!bom_written_) {
    WriteBytes("\xFF\xFE");
    bom_written_ = true;
  }
  std::string chunk;
  for (size_t i = 0; i < text.size(); i += 65536) {
    std::string_view piece = text.substr(i, 65536);
    chunk.assign(piece.size() * 2, '\0');
    for (size_t j = 0; j < piece.size(); ++j) chunk[2 * j] = piece[j];
    WriteBytes(chunk);
  }
}

void TextStream::Close() {
  if (descriptor_ < 0) return;
  if (::fsync(descriptor_) != 0 && errno != EINVAL) {
    int error = errno;
    Discard();
    throw Failure(FailureNumber::kCannotWriteFile, path_, ErrorText(error));
  }
  auto hold = HoldOffSignals();
  if (::close(descriptor_) != 0) {
    int error = errno;
    descriptor_ = -1;
    ::unlink(temp_path_.c_str());
    Forget();
    throw Failure(FailureNumber::kCannotWriteFile, path_, ErrorText(error));
  }
  descriptor_ = -1;
  int moved = overwrite_ ? ::rename(temp_path_.c_str(), path_.c_str())
                         : ::link(temp_path_.c_str(), path_.c_str());
  int error = errno;
  if (!overwrite_ || moved != 0) ::unlink(temp_path_.c_str());
  Forget();
  if (hold.owns_lock()) hold.unlock();
  if (moved != 0) throw Failure(FailureNumber::kCannotWriteFile, path_, ErrorText(error));
  SyncFolder(FolderOf(path_), path_);
}

}  // namespace webcrate::platform
