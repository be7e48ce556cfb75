// A browser that dies as it starts is explained by what its log says, in
// lines as Chromium writes them.
#include "capture/browser/process/StartFailure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "capture/browser/process/ProfileFolder.h"

namespace webcrate::browser {
namespace {

constexpr const char* kCrashpadNoise =
    "[0104/120042.898933:ERROR:third_party/crashpad/crashpad/util/file/file_io_posix.cc:145] open "
    "/sys/devices/system/cpu/cpu0/cpufreq/scaling_max_freq: No such file or directory (2)\n";

TEST(StartFailure, KnownCausesAreNamedWithWhatToChange) {
  const struct {
    std::string log;
    const char* expected;  // a part of the explanation; "" for none
  } cases[] = {
      {"[12165:12165:0104/120048.269151:FATAL:chrome/browser/process_singleton_posix.cc:315] Socket path too long: "
       "/tmp/x/webcrate-browser-12345678/org.chromium.Chromium.dIMdOO/SingletonSocket.\n" +
           std::string(kCrashpadNoise),
       "its socket path /tmp/x/webcrate-browser-12345678/org.chromium.Chromium.dIMdOO/SingletonSocket is longer "
       "than the 107 bytes a socket's path may hold; set TMPDIR to a folder of at most 36 bytes"},
      {"[13130:13130:0104/120139.970958:ERROR:chrome/browser/ui/views/message_box_dialog.cc:200] Unable to show "
       "message box: Failed To Create Data Directory - Chromium cannot read and write to its data directory:\n\n"
       "/tmp/webcrate-browser-0badf00d/profile\n[13130:13163:0104/120139.974349:ERROR:dbus/bus.cc:405] Failed\n",
       "it cannot read and write its profile folder /tmp/webcrate-browser-0badf00d/profile; set TMPDIR"},
      {"[1:1:0104/1.1:ERROR:base/files/file_util_posix.cc:1] write: No space left on device (28)\n",
       "its folder's file system is full (write: No space left on device (28)); free some space"},
      {std::string(kCrashpadNoise) + "[1:1:0104/1.1:FATAL:base/path_service.cc:264] Failed to get the path for 1001\n",
       ""},
      {"", ""},
  };
  for (const auto& each : cases) {
    std::string explained = KnownStartFailure(each.log);
    if (*each.expected == '\0') {
      EXPECT_EQ(explained, "") << each.log;
    } else {
      EXPECT_NE(explained.find(each.expected), std::string::npos) << explained;
    }
  }
}

TEST(StartFailure, TheFatalLineIsQuotedRatherThanTheLastNoise) {
  EXPECT_EQ(StartFailureLine(std::string("[1:1:0104/1.1:FATAL:base/path_service.cc:264] Failed to get the path for "
                                         "1001\n") +
                             kCrashpadNoise),
            "Failed to get the path for 1001");
  EXPECT_EQ(StartFailureLine("first\nlast words  \n\n"), "last words");
  EXPECT_EQ(StartFailureLine(std::string(1000, 'x')).size(), 300u);
  EXPECT_EQ(StartFailureLine(""), "");
}

TEST(StartFailure, TheLongestTemporaryFolderLeavesTheSocketWithinItsLimit) {
  const size_t socket = kLongestProfileBase + std::string("/webcrate-browser-12345678").size() +
                        std::string("/org.chromium.Chromium.dIMdOO/SingletonSocket").size();
  EXPECT_EQ(socket, kSocketPathLimit);
}

TEST(StartFailure, AFolderItsOwnerCannotWriteIsNamed) {
  char made[] = "/tmp/webcrate-start-failure-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string folder = made;
  EXPECT_EQ(FolderProblem(folder), "");
  ::chmod(folder.c_str(), 0500);
  EXPECT_EQ(FolderProblem(folder), "it cannot write in its profile folder " + folder +
                                       "; set TMPDIR to a folder on a writable file system with room to spare");
  ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace webcrate::browser
