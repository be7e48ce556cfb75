// The file-system component, "Scripting.FileSystemObject". The archive is
// written to a temporary file beside its target and moved over it only
// once closed, so a failure never truncates or destroys an earlier file.
#pragma once

#include <memory>

#include "Text.h"
#include "platform/windows/Automation.h"

namespace webcrate::platform {

class TextStream {
 public:
  // `file` is the component's text file at `temp_path`, to become `path`
  // at Close().
  TextStream(automation::Object file, Text temp_path, Text path, bool overwrite);
  // Without Close(), the temporary file is removed and the target untouched.
  ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Failure 31 when the component cannot write.
  void Write(const automation::Bstr& text);
  // Closes the file, flushes it to disk and moves it over the target.
  void Close();

 private:
  automation::Object file_;
  Text temp_path_;
  Text path_;
  bool overwrite_;
  bool placed_ = false;
};

class FileSystemObject {
 public:
  explicit FileSystemObject(automation::Object component) : component_(std::move(component)) {}

  // Creates an empty text file that becomes `path` when closed, replacing
  // one of that name when `overwrite` is true. `unicode` writes UTF-16;
  // otherwise single bytes. Fails (30) before anything is written when the
  // folder is missing or the name is invalid, as the component judges it.
  std::unique_ptr<TextStream> CreateTextFile(const Text& path, bool overwrite, bool unicode) const;

 private:
  automation::Object component_;
};

}  // namespace webcrate::platform
