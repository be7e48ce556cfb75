#include "batch/ArchiveFile.h"

#include <utility>

#include "Main.h"
#include "capture/mhtml/MhtmlWriter.h"
#include "platform/posix/FileSystemObject.h"

namespace webcrate::batch {

WrittenArchive WriteArchive(capture::CapturedPage page, const std::string& folder, const std::string& title,
                            os::SignalWatcher* signals) {
  WrittenArchive written;
  written.parts = page.parts.size();
  const std::string message = mhtml::WriteMhtml(page.header, std::move(page.parts));
  written.bytes = message.size();
  written.path = OutputPath(folder, "/", title);
  platform::FileSystemObject files(signals);
  auto file = files.CreateTextFile(written.path, /*overwrite=*/true, /*unicode=*/false);
  file->Write(message);
  file->Close();
  return written;
}

}  // namespace webcrate::batch
