#include "platform/windows/FileSystemObject.h"

#include <cwchar>

#include "platform/windows/SystemText.h"

namespace webcrate::platform {
namespace {

bool Exists(const Text& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const Text& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A free name beside `path` of the same length, its last four units
// replaced by ".~" and two digits ("Title.mht" -> "Title.~07"): same folder
// and same title, so a name the component rejects for the target it
// rejects here too, and no existing file is ever taken.
Text FreeTemporaryName(const Text& path, const std::string& subject) {
  size_t name_start = path.find_last_of(L"\\/") + 1;  // npos + 1 == 0
  size_t keep = path.size() - name_start >= 4 ? path.size() - 4 : path.size();
  for (int n = 0; n < 100; ++n) {
    wchar_t suffix[8];
    std::swprintf(suffix, 8, L".~%02d", n);
    Text candidate = path.substr(0, keep) + suffix;
    if (!Exists(candidate)) return candidate;
  }
  throw Failure(FailureNumber::kCannotCreateFile, subject,
                "no free temporary name beside it (remove old .~NN files there)");
}

[[noreturn]] void FailWin32(FailureNumber number, const std::string& subject,
                            std::string_view what, DWORD error) {
  throw Failure(number, subject, CallFailed(what, HRESULT_FROM_WIN32(error), SystemText(error)));
}

}  // namespace

std::unique_ptr<TextStream> FileSystemObject::CreateTextFile(const Text& path, bool overwrite,
                                                             bool unicode) const {
  const std::string subject = Utf8(path);
  if (IsFolder(path)) {
    throw Failure(FailureNumber::kCannotCreateFile, subject, "a folder of that name exists");
  }
  if (!overwrite && Exists(path)) {
    throw Failure(FailureNumber::kCannotCreateFile, subject, "the file exists");
  }
  Text temp_path = FreeTemporaryName(path, subject);
  automation::Bstr temp_name(temp_path);
  automation::FailureContext context{FailureNumber::kCannotCreateFile, subject};
  automation::Variant file = component_.Call(
      L"CreateTextFile",
      {automation::TextArgument(temp_name), automation::BooleanArgument(false),
       automation::BooleanArgument(unicode)},
      context);
  return std::make_unique<TextStream>(file.TakeObject(component_.Name() + " text file",
                                                      "CreateTextFile", context),
                                      std::move(temp_path), path, overwrite);
}

TextStream::TextStream(automation::Object file, Text temp_path, Text path, bool overwrite)
    : file_(std::move(file)),
      temp_path_(std::move(temp_path)),
      path_(std::move(path)),
      overwrite_(overwrite) {}

TextStream::~TextStream() {
  file_.Reset();  // the component's handle must be closed before the file can go
  if (!placed_) DeleteFileW(temp_path_.c_str());
}

void TextStream::Write(const automation::Bstr& text) {
  file_.Call(L"Write", {automation::TextArgument(text)},
             {FailureNumber::kCannotWriteFile, Utf8(path_)});
}

void TextStream::Close() {
  const std::string subject = Utf8(path_);
  file_.Call(L"Close", {}, {FailureNumber::kCannotWriteFile, subject});
  file_.Reset();
  // The component does not flush; the archive must be on disk before it
  // replaces the earlier one.
  HANDLE handle = CreateFileW(temp_path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FailWin32(FailureNumber::kCannotWriteFile, subject, "opening the written file", GetLastError());
  }
  BOOL flushed = FlushFileBuffers(handle);
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (!flushed) FailWin32(FailureNumber::kCannotWriteFile, subject, "FlushFileBuffers", error);
  DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite_ ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temp_path_.c_str(), path_.c_str(), flags)) {
    FailWin32(FailureNumber::kCannotWriteFile, subject, "MoveFileExW", GetLastError());
  }
  placed_ = true;
}

}  // namespace webcrate::platform
