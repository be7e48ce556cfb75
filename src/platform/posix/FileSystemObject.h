// The file-system component. A text file is written to a temporary file
// beside its target and renamed over it only when closed, so a failure or a
// crash never leaves a truncated archive or destroys an earlier one; a
// signal that ends the run removes the temporary file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "os/SignalWatcher.h"

namespace webcrate::platform {

class TextStream {
 public:
  // Takes ownership of an open temporary file `descriptor` at `temp_path`,
  // to become `path` at Close(). `signals`, when not null, has the
  // temporary file registered already and is told when it is gone.
  TextStream(int descriptor, std::string temp_path, std::string path, bool overwrite,
             bool unicode, os::SignalWatcher* signals);
  // Without Close(), the temporary file is removed and the target untouched.
  ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  void Write(std::string_view text);
  // Flushes the file to disk and moves it into place.
  void Close();

 private:
  void WriteBytes(std::string_view bytes);
  void Discard();
  std::unique_lock<std::recursive_mutex> HoldOffSignals() const;
  void Forget() const;

  int descriptor_;
  std::string temp_path_;
  std::string path_;
  bool overwrite_;
  bool unicode_;
  bool bom_written_ = false;
  os::SignalWatcher* signals_;
};

class FileSystemObject {
 public:
  // `signals`: where each temporary file is registered for removal should
  // a signal end the run; null for none.
  explicit FileSystemObject(os::SignalWatcher* signals = nullptr) : signals_(signals) {}

  // Creates an empty text file at `path`, replacing one of that name when
  // `overwrite` is true (else failing if one exists). `unicode` writes
  // UTF-16LE; otherwise the text goes out as single bytes. Fails, before
  // anything is written, when the folder is missing or not writable or the
  // name is invalid.
  std::unique_ptr<TextStream> CreateTextFile(const std::string& path, bool overwrite,
                                             bool unicode) const;

 private:
  os::SignalWatcher* signals_;
};

}  // namespace webcrate::platform
