// The contract each platform's components keep, declared once for both:
// posix/ over the capture engine, windows/ over the platform's own
// components. Main is written against it; Platform.h checks at build time
// that the chosen platform keeps it.
#pragma once

#include <concepts>

#include "Text.h"

namespace webcrate::platform {

// The archive's text, held by the stream: written to a file as it is.
template <typename S>
concept StreamComponent = requires(const S& stream) { stream.ReadText(); };

// Captures a page at an address and holds it as one MHTML message.
template <typename M>
concept MessageComponent = requires(M& message, const M& held, const Text& url) {
  message.CreateMHTMLBody(url);
  { *held.GetStream() } -> StreamComponent;
};

// A text file that becomes its path when closed.
template <typename F, typename S>
concept TextFileComponent = requires(F& file, const S& stream) {
  file.Write(stream.ReadText());
  file.Close();
};

// Creates text files: (path, overwrite, unicode).
template <typename F>
concept FileSystemComponent = requires(const F& files, const Text& path) {
  files.CreateTextFile(path, true, false);
};

// What Main needs: the command-line text, a message box, the path
// separator, and the two components it captures and writes with.
template <typename P>
concept PlatformComponents = requires(const P& platform, TextView text) {
  { platform.CommandLineText() } -> std::convertible_to<const Text&>;
  platform.ShowMessageBox(text);
  { platform.PathSeparator() } -> std::convertible_to<TextView>;
  { *platform.CreateMessage() } -> MessageComponent;
  { *platform.CreateFileSystemObject() } -> FileSystemComponent;
  requires TextFileComponent<decltype(*platform.CreateFileSystemObject()->CreateTextFile(Text(), true, false)),
                             decltype(*platform.CreateMessage()->GetStream())>;
};

}  // namespace webcrate::platform
